#include "importrun/ReportFile.h"

#include "core/Files.h"
#include "importers/ImportReport.h"

#include <QJsonDocument>

void writeReport(const QString &path, const ImportReport &report)
{
    const QByteArray bytes = path.endsWith(QStringLiteral(".json"), Qt::CaseInsensitive)
                                 ? QJsonDocument(reportJson(report)).toJson(QJsonDocument::Indented)
                                 : reportText(report).toUtf8();
    Platform::ReplacementFile target(path);
    Platform::OutputFile file(target.temporaryPath(), path);
    file.write(bytes);
    file.close();
    target.commit();
}
