#pragma once

#include <QString>

#include <stdexcept>

namespace tamora {

// Base of our own exceptions: the message is UTF-8 in what() and available as QString.
class TamoraError : public std::runtime_error {
public:
    explicit TamoraError(const QString& message)
        : std::runtime_error(message.toStdString()), m_message(message) {}
    const QString& message() const noexcept { return m_message; }

private:
    QString m_message;
};

// A value read from JSON is missing or has the wrong shape. Its message may be shown to the user.
class FormatException : public TamoraError {
public:
    using TamoraError::TamoraError;
};

// Throws FormatException(message). A plain function, so coroutines may call it (GCC 12 mishandles
// a `throw` written directly in a coroutine body).
[[noreturn]] inline void throwFormatError(const QString& message) {
    throw FormatException(message);
}

// A caller passed a value that cannot be used; `name` is the argument's name.
class ArgumentError : public TamoraError {
public:
    ArgumentError(QString name, const QString& message) : TamoraError(message), m_name(std::move(name)) {}
    const QString& name() const noexcept { return m_name; }

private:
    QString m_name;
};

// An operation could not be carried out in the current state (e.g. the store refused a write).
class StateError : public TamoraError {
public:
    using TamoraError::TamoraError;
};

// Text of any exception for a debug line.
inline QString errorText(const std::exception& e) {
    return QString::fromUtf8(e.what());
}

} // namespace tamora
