#pragma once

#include "data/models/selected_pet_ref.h"
#include "data/models/user_pet_detail.h"

#include <qcoro/qcorotask.h>

namespace tamora {

class UniCloudClient;

// "pet/kh/pet/detail" of `ref`: the one request for a pet's detail, shared by the library and by
// activation (which must not depend on the library's views or controller). Needs a login.
QCoro::Task<UserPetDetail> requestPetDetail(UniCloudClient& cloud, SelectedPetRef ref);

} // namespace tamora
