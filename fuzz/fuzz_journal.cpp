// Any bytes as a journal left behind, read as its lines and as its header: the readers
// return, count only whole lines, and agree with themselves.
#include "core/JournalFormat.h"

#include <cstdint>
#include <cstdlib>

namespace {

void check(bool ok)
{
    if (!ok)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArrayView bytes(reinterpret_cast<const char *>(data), qsizetype(size));

    const JournalScan scan = scanJournal(bytes);
    check(scan.samples >= 0 && scan.validBytes >= 0 && scan.validBytes <= bytes.size());
    // The shortest line, 0;"x";0;0;0; and CR LF, has 14 bytes.
    check(scan.validBytes >= 14 * scan.samples);
    check((scan.samples == 0) == (scan.validBytes == 0));
    if (scan.samples > 0) {
        check(bytes.sliced(scan.validBytes - 2, 2) == "\r\n");
        check(!scan.firstStamp.isEmpty());
    }
    // The valid part reads as itself, and bytes after it never take a line away.
    const JournalScan again = scanJournal(bytes.first(scan.validBytes));
    check(again.samples == scan.samples && again.validBytes == scan.validBytes);
    const QByteArray longer = bytes.toByteArray() + "0;\"x\";0;0;0;\r\n";
    check(scanJournal(longer).samples >= scan.samples);

    // The salvage keeps at least what the strict scan keeps, each kept line reads by itself
    // and the kept indexes rise.
    const JournalSalvage salvage = salvageJournal(bytes);
    check(salvage.samples >= scan.samples && salvage.damaged >= 0);
    check(qint64(salvage.ranges.size()) == salvage.samples);
    const QByteArray kept = salvage.lines(bytes);
    check(salvageJournal(kept).samples == salvage.samples);
    check(salvageJournal(kept).ranges.size() == salvage.ranges.size());
    qint64 previousEnd = 0;
    for (const auto &[from, to] : salvage.ranges) {
        check(from >= previousEnd && to > from && to <= bytes.size());
        previousEnd = to;
    }
    if (scan.samples > 0 && salvage.damaged == 0 && salvage.isPrefix())
        check(kept == bytes.first(scan.validBytes).toByteArray() || salvage.samples > scan.samples);

    if (const std::optional<JournalHeader> header = parseJournalHeader(bytes)) {
        check(header->channel == 0 || header->channel == 1);
        check(header->started.isValid());
        const std::optional<JournalHeader> back = parseJournalHeader(journalHeaderBytes(*header));
        check(back && back->channel == header->channel && back->started == header->started &&
              back->unit == header->unit && back->localeName == header->localeName);
    }
    return 0;
}
