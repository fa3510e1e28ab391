#pragma once

#include <QString>

#include <stdexcept>

// The base of every error the utility raises on purpose; its message is shown to the operator as
// it stands.
class EImportError : public std::runtime_error
{
public:
    explicit EImportError(const QString &message)
        : std::runtime_error(message.toStdString())
    {}
    QString message() const { return QString::fromUtf8(what()); }
};

// A file or folder operation that failed.
class EFileError : public EImportError
{
public:
    using EImportError::EImportError;
};

// A complete new file could not take the old one's place (the file is in use, immutable, or the
// system refused the rename); the old file stays as it was.
class EReplaceError : public EFileError
{
public:
    using EFileError::EFileError;
};

// The operator asked the run to stop; raised where a long piece of work notices it.
class EStopped : public EImportError
{
public:
    EStopped()
        : EImportError(QStringLiteral("stopped"))
    {}
};
