#pragma once

#include "DbFixtures.h"
#include "importrun/ImportRun.h"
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

    QString source() const { return m_dir.filePath("v5/" + m_fileName); }
    QString dest() const { return m_dir.filePath("v6/" + m_fileName); }

    void createSource(const QString &sql) const { DbFixtures::createDatabase(source(), sql); }
    QStringList destRows(const QString &sql) const { return DbFixtures::queryRows(dest(), sql); }
    // Every entry of the version 6 folder, hidden ones too: temporaries must not stay behind.
    QStringList destEntries() const
    {
        return QDir(m_dir.filePath("v6"))
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    bool import()
    {
        messages = ScriptedMessages();
        return m_importer(m_dir.filePath("v5"), m_dir.filePath("v6"), messages);
    }

    // The message of the ESQLite3Error the import raises, or "<no error>".
    QString importError()
    {
        try {
            import();
        } catch (const ESQLite3Error &error) {
            return error.message();
        }
        return QStringLiteral("<no error>");
    }

    ScriptedMessages messages;

private:
    QTemporaryDir m_dir;
    Importer m_importer;
    QString m_fileName;
};
