#pragma once

namespace tamora {

enum class IdleWalkDirection { left, right };

} // namespace tamora
