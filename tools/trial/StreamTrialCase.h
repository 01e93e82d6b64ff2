// One random damaged container of the stream trial, with what each of its
// dump streams truly held, and the judgement of what a conversion made of it.
//
// Every stream is a true collection O (records 1..L with distinct payloads,
// the last one flagged), delivered with damage: reordered, repeated, sent
// again from record 1, records dropped, undecodable or of unknown type, and
// perhaps followed by a re-collection R (new payloads, same numbers). What the
// dump file must hold then:
//   R arrived whole                         -> R's payloads 1..L' in order;
//   else every record of O arrived intact   -> O's payloads 1..L in order;
//   else the stream is not whole            -> its file is named as damaged,
//        and (without R) holds every intact record of O, in order.
// The conversion exits 0 only when every stream is whole and the container
// has no undecodable or unknown record, no cut, and a clean final report.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ContainerBuilder.h"

namespace kelvotrial {

using kelvotest::Bytes;
using kelvotest::Compression;

// What was done to a stream; a stream may have several.
enum StreamKind : uint32_t {
    kReordered = 1u << 0,
    kLastFirst = 1u << 1,  // the last record came before others
    kRepeated = 1u << 2,
    kRepeatAfterEnd = 1u << 3,  // a copy after the stream was complete (record 1 or another)
    kOneInMiddle = 1u << 4,     // a copy of record 1 inside the stream
    kWholeResend = 1u << 5,
    kPartialResend = 1u << 6,
    kRecollectedWhole = 1u << 7,
    kRecollectedPartly = 1u << 8,
    kDropped = 1u << 9,
    kUndecodable = 1u << 10,
    kUnknownType = 1u << 11,
    kStreamKindCount = 12
};
const char* StreamKindName(unsigned bit);

// What was done to the container as a whole.
enum ContainerKind : uint32_t {
    kCutAtBoundary = 1u << 0,
    kCutInsideRecord = 1u << 1,
    kNoFinalReport = 1u << 2,
    kFinalReportError = 1u << 3,
    kResultRecords = 1u << 4,
    kContainerKindCount = 5
};
const char* ContainerKindName(unsigned bit);

enum class Damage { None, Undecodable, UnknownType };

struct Arrival {
    uint32_t seq = 0;
    bool recollection = false;  // a record of R, else of O
    Damage damage = Damage::None;
    Compression compression = Compression::Stored;
    size_t record = 0;     // index among the container's records
    bool arrived = false;  // before the cut
};

struct Stream {
    std::string name;  // relative to the output directory: dkc200/dump/...
    bool gum = false;
    uint32_t subCode = 0, a0 = 0, a1 = 0;
    std::vector<Bytes> original;      // O: payload of record seq at [seq - 1]
    std::vector<Bytes> recollection;  // R, empty when none was sent
    std::vector<Arrival> arrivals;    // in container order
    uint32_t kinds = 0;

    // The truth after the cut.
    bool visible = false;           // some copy reached the split with a known type
    bool whole = false;             // the file has one right content
    bool recollectionSent = false;  // R's record 1 arrived
    bool recollectionWhole = false;
    bool damagedCopy = false;  // an undecodable copy of one of its records arrived
    std::vector<bool> intact;  // O's record seq arrived intact at least once, at [seq - 1]
    const std::vector<Bytes>& Expected() const { return recollectionWhole ? recollection : original; }
};

struct TrialCase {
    uint64_t seed = 0;
    uint64_t index = 0;
    uint32_t family = 2, model = 5;
    std::vector<Stream> streams;
    uint32_t kinds = 0;  // ContainerKind bits
    Bytes container;
    size_t records = 0;    // records in the container before the cut
    bool clean = false;    // the conversion must exit 0
    bool finishes = true;  // the conversion runs to the end (exit 3 when not clean)
    uint32_t finalErrorCode = 0;
    // Every record in container order, as one line each: for the kept cases.
    std::vector<std::string> layout;

    std::string Describe() const;
};

TrialCase MakeCase(uint64_t seed, uint64_t index);

// Whether the truth of each stream follows from what the split can see (the
// records' numbers, bytes and last-record flags, a second record 1 of other
// bytes starting a new collection): "" when it does, else what differs.
std::string SelfCheck(const TrialCase& c);

// A finding of the check: what is wrong, of which stream ("" for the container).
struct Finding {
    enum Kind {
        kWholeWrong,       // a stream that came whole has other content (or no file)
        kFalseAlarm,       // a whole stream without any damaged copy is named as damaged
        kNotNamed,         // a stream that is not whole is not named as damaged
        kLacksIntact,      // a damaged stream lost a record that came intact (no R)
        kExitStatus,       // the conversion's exit status is not the expected one
        kVerifyDisagrees,  // --verify's status does not follow the conversion's
        kNoReport,         // no JSON document, or the tool died
        kFindingKinds
    };
    Kind kind;
    const Stream* stream;  // null for the container
    std::string text;
};

struct ToolResult {
    int status = -1;  // exit status, -1 when it did not exit
    std::string json;
};

struct Judgement {
    std::vector<Finding> findings;
    // Counts of this container's streams.
    uint64_t streams = 0, unseen = 0, whole = 0, wholeRight = 0, damaged = 0, damagedNamed = 0, namedWhole = 0;
};

Judgement Judge(const TrialCase& c, const std::string& outDir, const ToolResult& conversion, const ToolResult& verify);

}  // namespace kelvotrial
