#pragma once

#include "core/Files.h"
#include "DbFixtures.h"
#include "report/RunReport.h"
#include "KindImport.h"
#include "ScriptedMessages.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

// A version 5 and a version 6 folder in a fresh temporary folder, and one importer to run on them.
class ImporterFixture
{
public:
    ImporterFixture(Importer importer, const QString &fileName)
        : m_importer(importer)
        , m_fileName(fileName)
    {
        QDir(m_dir.path()).mkpath("v5");
        QDir(m_dir.path()).mkpath("v6");
    }

    QString v5Folder() const { return m_dir.filePath("v5"); }
    QString v6Folder() const { return m_dir.filePath("v6"); }
    // As the importers build them: the folder, the system's delimiter, the name.
    QString source() const { return v5Folder() + Platform::pathDelimiter + m_fileName; }
    QString dest() const { return v6Folder() + Platform::pathDelimiter + m_fileName; }
    // Any other path in the temporary folder.
    QString filePath(const QString &name) const { return m_dir.filePath(name); }

    void createSource(const QString &sql) const { DbFixtures::createDatabase(source(), sql); }
    QStringList destRows(const QString &sql) const { return DbFixtures::queryRows(dest(), sql); }
    // Every entry of the version 6 folder, hidden ones too: temporaries must not stay behind.
    QStringList destEntries() const
    {
        return QDir(m_dir.filePath("v6"))
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    // Runs the importer into the version 6 folder (or another), answering its questions from the
    // list.
    bool import(const QList<MessageResult> &answers = {})
    {
        return importInto(v6Folder(), answers);
    }
    bool importInto(const QString &destFolder, const QList<MessageResult> &answers = {})
    {
        messages = ScriptedMessages();
        messages.answers = answers;
        report = KindResult();
        return runKind(m_importer, v5Folder(), destFolder, messages, report);
    }

    // The message of the ESQLite3Error the import raises, or "<no error>".
    QString importError(const QList<MessageResult> &answers = {})
    {
        return DbFixtures::errorMessage([&] { import(answers); });
    }

    ScriptedMessages messages;
    KindResult report; // of the last import

private:
    QTemporaryDir m_dir;
    Importer m_importer;
    QString m_fileName;
};
