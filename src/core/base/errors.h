#pragma once
// Error types. Every error carries the Chinese message meant for the user; its text form
// (what()) is that message in UTF-8. Errors cross co_await and are caught at the few
// boundaries that show them (the sync pass, a dialog's action, the ask panel).

#include <QString>
#include <exception>
#include <string>

namespace vorela {

class Error : public std::exception {
public:
    explicit Error(QString message)
        : m_message(std::move(message)), m_utf8(m_message.toStdString()) {}
    const QString &message() const { return m_message; }
    const char *what() const noexcept override { return m_utf8.c_str(); }

private:
    QString m_message;
    std::string m_utf8;
};

// A failure talking to the recording card ("卡没回话", "连接断了", ...).
class CardError : public Error {
public:
    using Error::Error;
};

// A failure of the cloud service or of the model client; code is the HTTP status (0 when none).
class CloudError : public Error {
public:
    CloudError(QString message, int code = 0) : Error(std::move(message)), m_code(code) {}
    int code() const { return m_code; }

private:
    int m_code;
};

// Input that does not have the expected shape (a JSON value of the wrong type, a bad frame).
class FormatError : public Error {
public:
    using Error::Error;
};

// A file that could not be read or written; the message names what failed.
class FileError : public Error {
public:
    using Error::Error;
};

// A secret that could not be read from where it is kept (a keyring that did not answer in
// time, a secret file that cannot be read). It means "unknown", never "absent": nothing may
// replace or clear the secret because of it.
class CredentialError : public Error {
public:
    using Error::Error;
};

// The text form of any exception: its user message when it is one of ours.
QString errorText(const std::exception &e);
QString errorText(std::exception_ptr e);

} // namespace vorela
