#include "importrun/ImportProgress.h"

#include <QElapsedTimer>
#include <QLocale>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numeric>

namespace {

QString timeLeft(qint64 seconds, bool fewWords)
{
    const QString left = fewWords ? QString() : QStringLiteral(" left");
    if (seconds < 60)
        return QStringLiteral("%1 s").arg(std::max<qint64>(seconds, 1)) + left;
    return QStringLiteral("%1 min").arg((seconds + 59) / 60) + left;
}

} // namespace

ImportProgress::ImportProgress(Clock clock)
    : m_clock(std::move(clock))
{
    if (!m_clock) {
        auto timer = std::make_shared<QElapsedTimer>();
        timer->start();
        m_clock = [timer] {
            return timer->elapsed();
        };
    }
}

ImportProgress::OperatorWait::OperatorWait(ImportProgress &progress)
    : m_progress(progress)
    , m_begin(progress.m_clock())
{}

ImportProgress::OperatorWait::~OperatorWait()
{
    m_progress.m_waited += m_progress.m_clock() - m_begin;
}

void ImportProgress::startRun(const std::vector<PlannedKind> &kinds)
{
    const qint64 waited = m_waited;
    *this = ImportProgress(std::move(m_clock));
    m_waited = waited; // a box may be waiting still
    for (const PlannedKind &kind : kinds)
        m_kindWork.push_back(std::max<qint64>(kind.work, 0));
    m_runWork = std::accumulate(m_kindWork.begin(), m_kindWork.end(), qint64(0));
}

void ImportProgress::startKind(const QString &fileName, int number, int count)
{
    endKind();
    m_fileName = fileName;
    m_number = number;
    m_count = count;
    // A kind the plan does not know weighs nothing.
    const auto planned = size_t(std::clamp<qsizetype>(number - 1, 0, qsizetype(m_kindWork.size())));
    m_workBefore = std::accumulate(m_kindWork.begin(), m_kindWork.begin() + planned, qint64(0));
    m_workOfKind = planned < m_kindWork.size() ? m_kindWork[planned] : 0;
    m_started = false;
    m_ended = false;
    m_bytes = false;
    m_estimated = false;
    m_done = 0;
    m_total = -1;
    m_shownAt = -1;
    estimate();
}

bool ImportProgress::update(qint64 done, qint64 total, ProgressUnit unit)
{
    const qint64 now = workTime();
    m_started = true;
    m_bytes = unit == ProgressUnit::Bytes;
    m_estimated = unit == ProgressUnit::RowsOfEstimate;
    m_done = done;
    m_total = total;
    if (m_measuring) {
        measure(now);
    } else {
        m_measuring = true;
        m_measuredAt = now;
        m_measuredWork = runWorkDone();
    }
    estimate();
    if (m_shownAt >= 0 && now - m_shownAt < interval)
        return false;
    m_shownAt = now;
    return true;
}

void ImportProgress::endKind()
{
    if (!m_measuring)
        return; // nothing of the kind was done, or it has ended already
    m_ended = true;
    measure(workTime());
    m_measuring = false;
    estimate();
}

qint64 ImportProgress::workTime() const
{
    return m_clock() - m_waited;
}

double ImportProgress::kindShare() const
{
    if (m_ended || m_total == 0)
        return 1;
    if (!m_started || m_total < 0)
        return 0;
    return double(std::clamp<qint64>(m_done, 0, m_total)) / double(m_total);
}

double ImportProgress::runWorkDone() const
{
    return double(m_workBefore) + double(m_workOfKind) * kindShare();
}

// The recent rate, as work and time in which each earlier part fades the more, the longer ago it
// was: a rate that changes is followed within a few seconds, and one slow or fast moment does not
// throw the estimate about.
void ImportProgress::measure(qint64 now)
{
    const qint64 elapsed = std::max<qint64>(now - m_measuredAt, 0);
    const double work = runWorkDone();
    const double fade = std::exp(-double(elapsed) / smoothing);
    m_recentWork = m_recentWork * fade + (work - m_measuredWork);
    m_recentMs = m_recentMs * fade + double(elapsed);
    m_workedMs += elapsed;
    m_measuredAt = now;
    m_measuredWork = work;
}

void ImportProgress::estimate()
{
    m_secondsLeft = -1;
    if (m_workedMs < estimateAfter || m_recentWork <= 0 || m_recentMs <= 0)
        return;
    const double workLeft = std::max(double(m_runWork) - runWorkDone(), 0.0);
    m_secondsLeft = std::llround(workLeft * m_recentMs / m_recentWork / 1000);
}

int ImportProgress::percent() const
{
    // With nothing to weigh (every file missing or empty), each kind weighs the same.
    const double share = m_runWork > 0 ? runWorkDone() / double(m_runWork)
                         : m_count > 0 ? (m_number - 1 + kindShare()) / m_count
                                       : 0;
    return std::clamp(int(share * 100), 0, 100);
}

QString ImportProgress::amounts(bool fewWords) const
{
    const QLocale locale;
    const bool bytes = m_bytes;
    const auto amount = [&](qint64 value) {
        return bytes ? locale.formattedDataSize(value, 1, QLocale::DataSizeSIFormat)
                     : locale.toString(value);
    };
    const QString rows = bytes || fewWords ? QString() : QStringLiteral(" rows");
    // An estimate that the rows have passed tells nothing more.
    if (m_total < 0 || (m_estimated && m_done > m_total))
        return amount(m_done) + rows;
    const QString of = m_estimated
                           ? (fewWords ? QStringLiteral("/~") : QStringLiteral(" of about "))
                           : (fewWords ? QStringLiteral("/") : QStringLiteral(" of "));
    return amount(m_done) + of + amount(m_total) + rows;
}

QString ImportProgress::line(Shortening shortening) const
{
    QString text = m_fileName;
    if (shortening < NoPlace)
        text += (shortening < PlaceWords ? QStringLiteral(" (kind %1 of %2)")
                                         : QStringLiteral(" (%1/%2)"))
                    .arg(m_number)
                    .arg(m_count);
    if (m_started && shortening < NoAmounts)
        text += QStringLiteral(": ") + amounts(shortening >= AmountWords);
    QStringList run;
    if (shortening < NoShare)
        run << (shortening < ShareWords ? QStringLiteral("all kinds %1%")
                                        : QStringLiteral("all %1%"))
                   .arg(percent());
    if (m_secondsLeft >= 0 && shortening < NoTimeLeft)
        run << timeLeft(m_secondsLeft, shortening >= TimeLeftWords);
    if (!run.isEmpty())
        text += QStringLiteral("; ") + run.join(QStringLiteral(", "));
    return text;
}

QString ImportProgress::statusText() const
{
    return QStringLiteral("Importing ") + line(Full);
}

QStringList ImportProgress::statusTexts() const
{
    QStringList texts;
    for (int shortening = Full; shortening <= NoShare; ++shortening) {
        const QString text = QStringLiteral("Importing ") + line(Shortening(shortening));
        if (texts.isEmpty() || texts.last() != text)
            texts << text;
    }
    return texts;
}

QString ImportProgress::terminalLine(qsizetype room) const
{
    for (int shortening = Full; shortening <= NoShare; ++shortening) {
        const QString text = line(Shortening(shortening));
        if (text.size() <= room)
            return text;
    }
    // Not even the file name fits: as much of it as does.
    return m_fileName.left(std::max<qsizetype>(room, 0));
}

qsizetype ImportProgress::lineRoom(int columns)
{
    return (columns > 0 ? columns : 80) - 1;
}
