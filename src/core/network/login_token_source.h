#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace tamora {

// Where the signed-in state comes from: the stored login token.
class LoginTokenSource {
public:
    virtual ~LoginTokenSource() = default;
    virtual QCoro::Task<std::optional<QString>> readToken() = 0;
};

// No account support: never signed in.
class NoLoginTokenSource final : public LoginTokenSource {
public:
    QCoro::Task<std::optional<QString>> readToken() override { co_return std::nullopt; }
};

} // namespace tamora
