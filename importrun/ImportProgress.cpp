/*
 * Turns the amounts reported during an import into a percentage, an estimate of the time left and
 * lines of text. startKind resets the state for each kind, update records the amounts and tells
 * whether a new display is due, and the text methods format what was recorded last.
 */
#include "importrun/ImportProgress.h"

#include <QLocale>

#include <algorithm>

namespace {

QString timeLeft(qint64 seconds)
{
    if (seconds < 60)
        return QStringLiteral("%1 s left").arg(std::max<qint64>(seconds, 1));
    // Rounded up to whole minutes: 60 s gives 1 min, 61 s gives 2.
    return QStringLiteral("%1 min left").arg((seconds + 59) / 60);
}

} // namespace

void ImportProgress::startKind(const QString &fileName, int number, int count)
{
    m_fileName = fileName;
    m_number = number;
    m_count = count;
    m_started = false;
    m_bytes = false;
    m_done = 0;
    m_total = -1;
    // -1 marks a time or estimate not yet known, since 0 is a valid one.
    m_firstAt = -1;
    m_shownAt = -1;
    m_secondsLeft = -1;
    // The clock runs on from kind to kind; only differences between its readings are used.
    if (!m_clock.isValid())
        m_clock.start();
}

bool ImportProgress::update(qint64 done, qint64 total, ProgressUnit unit)
{
    if (!m_clock.isValid())
        m_clock.start();
    return update(done, total, unit, m_clock.elapsed());
}

bool ImportProgress::update(qint64 done, qint64 total, ProgressUnit unit, qint64 nowMs)
{
    m_started = true;
    m_bytes = unit == ProgressUnit::Bytes;
    m_done = done;
    m_total = total;
    // The rate from the first amount on: what came before it (a question waiting for the
    // operator, a private copy of the source) is no measure of the rows.
    if (m_firstAt < 0) {
        m_firstAt = nowMs;
        m_firstDone = done;
    }
    const qint64 elapsed = nowMs - m_firstAt;
    m_secondsLeft = -1;
    // Needs progress since the first amount, which also keeps the divisor above zero. With 100
    // done first, 300 of 1000 done now and 4000 ms between, 700 * 4000 / 200 is 14000 ms, so 14 s;
    // a part of a second rounds up.
    if (total > done && done > m_firstDone && elapsed >= estimateAfter)
        m_secondsLeft = ((total - done) * elapsed / (done - m_firstDone) + 999) / 1000;
    // The amounts above are already stored, so a text asked for after a false is still current.
    if (m_shownAt >= 0 && nowMs - m_shownAt < interval)
        return false;
    m_shownAt = nowMs;
    return true;
}

int ImportProgress::percent() const
{
    if (!m_started)
        return 0; // nothing read yet: a question may be waiting for the operator
    // An empty source counts as complete; a negative total is unknown and gives -1, which amounts
    // leaves out.
    if (m_total <= 0)
        return m_total == 0 ? 100 : -1;
    // Capped, as done may pass the total.
    return int(std::min(m_done, m_total) * 100 / m_total);
}

QString ImportProgress::amounts(bool withPercent) const
{
    const QLocale locale;
    const bool bytes = m_bytes;
    const auto amount = [&](qint64 value) {
        return bytes ? locale.formattedDataSize(value, 1, QLocale::DataSizeSIFormat)
                     : locale.toString(value);
    };
    QString text = amount(m_done);
    if (m_total >= 0)
        text += QStringLiteral(" of ") + amount(m_total);
    if (!bytes)
        text += QStringLiteral(" rows");
    if (withPercent && percent() >= 0)
        text += QStringLiteral(", %1%").arg(percent());
    if (m_secondsLeft >= 0)
        text += QStringLiteral(", ") + timeLeft(m_secondsLeft);
    return text;
}

QString ImportProgress::statusText() const
{
    QString text
        = QStringLiteral("Importing %1 (kind %2 of %3)").arg(m_fileName).arg(m_number).arg(m_count);
    if (m_started)
        text += QStringLiteral(": ") + amounts(false);
    return text;
}

QString ImportProgress::terminalLine() const
{
    QString text = QStringLiteral("%1 (kind %2 of %3)").arg(m_fileName).arg(m_number).arg(m_count);
    if (m_started)
        text += QStringLiteral(": ") + amounts(true);
    // A longer line would wrap, and the next one could not take its place.
    return text.left(79);
}
