/*
 * Builds random dump containers from a seed and an index and judges what a conversion made of
 * them. MakeCase draws the streams, Deliver settles the order and damage in which each stream's
 * records are sent, and the arrivals are then interleaved, encoded and perhaps cut. Settle derives
 * from the arrivals that survive the cut what the output must hold. SelfCheck reaches that verdict
 * a second way, from the records alone, and Judge holds the output files, the JSON report and both
 * exit statuses against it. One generator supplies all draws of a case, so adding, removing or
 * moving a draw changes the cases that a seed and index stand for.
 */
#include "StreamTrialCase.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <random>

#include "JsonRead.h"

namespace kelvotrial {

using kelvotest::Record;

// Takes the position of a bit, not a mask: Describe tests kinds against 1u << b and prints the
// name at b, so the names must stand in the order of the flag bits. A name left out at the end
// would leave a null pointer in the array, which Describe would pass on to std::string.
const char* StreamKindName(unsigned bit) {
    static const char* const kNames[kStreamKindCount] = {
        "reordered",           "last record early", "repeats",          "repeat after the end",
        "record 1 in middle",  "whole re-send",     "partial re-send",  "re-collection, whole",
        "re-collection, part", "record dropped",    "undecodable copy", "unknown-type copy"};
    return bit < kStreamKindCount ? kNames[bit] : "?";
}

const char* ContainerKindName(unsigned bit) {
    static const char* const kNames[kContainerKindCount] = {"cut at a record boundary", "cut inside a record",
                                                            "no final report", "final report ErrorCode != 0",
                                                            "result records"};
    return bit < kContainerKindCount ? kNames[bit] : "?";
}

namespace {

// Each step can be undone (a xor with its own shifted value, a multiplication by an odd number),
// so different inputs give different outputs, and neighbouring seeds or indices end up far apart.
uint64_t SplitMix(uint64_t x) {
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

// The standard fixes the numbers mt19937_64 yields, but not how uniform_real_distribution and
// shuffle consume them, nor the order in which function arguments that draw are evaluated. A seed
// and index therefore name the same case only with the same compiler and standard library.
class Rng {
public:
    // The index is multiplied and raised by 1 before it is mixed: if both numbers went through the
    // same function unchanged, each case whose index equals its seed would give a xor of 0 and
    // start the engine from the same state.
    Rng(uint64_t seed, uint64_t index) : m_g(SplitMix(seed) ^ SplitMix(index * 0x100000001B3ull + 1)) {}
    // For n = 0 it returns 0 without drawing, which avoids a division by zero. Range(1, 3) is 1 +
    // Below(3), thus 1, 2 or 3, and needs lo <= hi, since the unsigned difference would wrap
    // otherwise.
    uint64_t Below(uint64_t n) { return n == 0 ? 0 : m_g() % n; }
    // A number from lo to hi, both included.
    uint64_t Range(uint64_t lo, uint64_t hi) { return lo + Below(hi - lo + 1); }
    bool Chance(double p) { return std::uniform_real_distribution<double>(0, 1)(m_g) < p; }
    Bytes Random(size_t size) {
        Bytes b(size);
        for (uint8_t& x : b) x = static_cast<uint8_t>(m_g() >> 56);
        return b;
    }
    template <typename T>
    void Shuffle(std::vector<T>* v) {
        std::shuffle(v->begin(), v->end(), m_g);
    }

private:
    std::mt19937_64 m_g;
};

struct StreamType {
    const char* format;  // of the file name, as the split makes it
    uint32_t subCode;
    bool gum;
    // Exclusive limits handed to Below: 0x40 draws 0 to 0x3F, and 1 pins the value to 0.
    uint32_t units0, units1;  // ranges of the additional values
    // Relative share in MakeCase's draw. The weights add up to 17, so an SM dump comes up in 6 of
    // 17 draws, before rejected draws are repeated.
    unsigned weight;
};
// Every dump type the split writes; SM dumps most often, as in real containers.
const StreamType kTypes[] = {
    {"dkcsm%02x.dmp", 0x11, false, 0x40, 1, 6},      {"dkclm%02x.dmp", 0x13, false, 4, 1, 1},
    {"sys%02x.dmp", 0x15, false, 4, 1, 1},           {"lcp%02x.dmp", 0x17, false, 4, 1, 1},
    {"dkcpm%02x_%02x.dmp", 0x25, false, 4, 0x20, 2}, {"sas%02x.dmp", 0x27, false, 4, 1, 1},
    {"dkcrapid%04x.dmp", 0x29, false, 0x40, 1, 1},   {"dkcwchk1-%02x_%02x.dmp", 0x31, false, 4, 4, 1},
    {"gumdump1.tar", 0x11, true, 1, 1, 2},           {"gumdump2.tar", 0x13, true, 1, 1, 1},
};
// MakeCase picks from this table with Below(7) and from kModels with Below(4), so a new entry is
// drawn only when the bound there grows with it.
const uint32_t kDkcResults[] = {0x91, 0x93, 0x95, 0x97, 0xA5, 0xA7, 0xAF};
// Family and model of the header: models 11, 1, 21 (TERN5) and 31 (Veskar4C).
const uint32_t kModels[][2] = {{2, 5}, {1, 5}, {3, 0}, {4, 5}};

// Sub codes 0x11 and 0x13 exist both with and without the GUM flag; the added 0x100 keeps them
// apart, so GUM 0x11 becomes 0x111. The default branch answers for whatever has no case, so a type
// added to kTypes needs its own case here or it is named gumdump2.tar.
std::string FileName(const StreamType& type, uint32_t a0, uint32_t a1) {
    char name[64];
    switch (type.subCode | (type.gum ? 0x100u : 0u)) {
        case 0x11: std::snprintf(name, sizeof(name), "dkcsm%02x.dmp", a0); break;
        case 0x13: std::snprintf(name, sizeof(name), "dkclm%02x.dmp", a0); break;
        case 0x15: std::snprintf(name, sizeof(name), "sys%02x.dmp", a0); break;
        case 0x17: std::snprintf(name, sizeof(name), "lcp%02x.dmp", a0); break;
        case 0x25: std::snprintf(name, sizeof(name), "dkcpm%02x_%02x.dmp", a0, a1); break;
        case 0x27: std::snprintf(name, sizeof(name), "sas%02x.dmp", a0); break;
        case 0x29: std::snprintf(name, sizeof(name), "dkcrapid%04x.dmp", a0); break;
        case 0x31: std::snprintf(name, sizeof(name), "dkcwchk1-%02x_%02x.dmp", a0, a1); break;
        case 0x111: return "gumdump1.tar";
        default: return "gumdump2.tar";
    }
    return name;
}

constexpr uint32_t kApIdUnknownFlip = 0x100;  // ApId 1 becomes 0x101, 0x30001 becomes 0x30101
// The function code is how a GUM record tells that it is the last: StreamRecord gives 15 to the
// last one and 1 to 14 to the others.
constexpr uint32_t kGumLastFuncCode = 15;

// At 24 or more random bytes two payloads are practically never equal. SelfCheck relies on this to
// tell a re-collection's record 1 from a repeat, and Judge to find a record in a file by its
// bytes.
Bytes Payload(Rng* rng) {
    // Mostly small records; now and then a larger one.
    return rng->Random(rng->Chance(0.1) ? rng->Range(2000, 20000) : rng->Range(24, 1200));
}

Compression AnyCompression(Rng* rng) {
    static const Compression kAll[] = {Compression::Stored, Compression::Zlib, Compression::Gzip, Compression::Lz4};
    return kAll[rng->Below(4)];
}

// An arrival carries only a sequence number and which collection it belongs to, so repeats of a
// number refer to the same data. Compression, damage and the place in the container are filled in
// later.
std::vector<Arrival> Sends(const std::vector<uint32_t>& seqs, bool recollection) {
    std::vector<Arrival> out;
    for (uint32_t s : seqs) {
        Arrival a;
        a.seq = s;
        a.recollection = recollection;
        out.push_back(a);
    }
    return out;
}

// A position past the end is taken as the end, so the copies are appended then.
void InsertAt(std::vector<Arrival>* list, size_t at, const std::vector<Arrival>& more) {
    list->insert(list->begin() + static_cast<std::ptrdiff_t>(std::min(at, list->size())), more.begin(), more.end());
}

// The arrivals of one stream: O delivered with damage, then perhaps R.
void Deliver(Stream* s, Rng* rng) {
    const uint32_t length = static_cast<uint32_t>(s->original.size());
    // Drawn before everything else because the drop and the damage below depend on it: with a
    // re-collection to come, an intact record 1 of O must be sent first, or the start of R could
    // not be recognised.
    const bool recollect = rng->Chance(0.15);
    std::vector<uint32_t> order;
    for (uint32_t i = 1; i <= length; ++i) order.push_back(i);

    if (length >= 2 && rng->Chance(0.5)) {
        // The flag tells what was tried, not what came of it: a record may be put back where it
        // was, and a shuffle may return the same order.
        s->kinds |= kReordered;
        switch (rng->Below(4)) {
            case 0:  // a few records moved elsewhere
                for (uint64_t n = rng->Range(1, 3); n > 0; --n) {
                    const size_t from = rng->Below(order.size());
                    const uint32_t v = order[from];
                    order.erase(order.begin() + static_cast<std::ptrdiff_t>(from));
                    order.insert(order.begin() + static_cast<std::ptrdiff_t>(rng->Below(order.size() + 1)), v);
                }
                break;
            case 1:  // the last record before others
                order.pop_back();
                // The end position is left out of the draw. With three records, the last one goes
                // in front of record 1 or record 2 and never back to its own place.
                order.insert(order.begin() + static_cast<std::ptrdiff_t>(rng->Below(order.size())), length);
                break;
            case 2: rng->Shuffle(&order); break;
            default: std::reverse(order.begin(), order.end());
        }
        if (order.back() != length) s->kinds |= kLastFirst;
    }

    // A record dropped: every copy of it lost, unless a whole re-send brings
    // it. Not the one record of a stream: a stream never sent leaves no trace.
    uint32_t dropped = 0;
    if (length >= 2 && rng->Chance(0.2)) {
        // The values 0 and 2 aim at the first and the last record, and 1 at any record, the ends
        // included. In a stream of ten the first is thus drawn with 1/3 + 1/30, far more often
        // than one in the middle. A result of 0 in dropped means that nothing is dropped.
        const uint64_t which = rng->Below(3);
        dropped = which == 0 ? 1 : which == 2 ? length : static_cast<uint32_t>(rng->Range(1, length));
        // R is told apart by a second record 1 of other data: O's must come.
        if (recollect && dropped == 1) dropped = length >= 2 ? 2 : 0;
        if (dropped != 0) {
            s->kinds |= kDropped;
            order.erase(std::find(order.begin(), order.end(), dropped));
        }
    }
    std::vector<Arrival> list = Sends(order, false);

    if (rng->Chance(0.35)) {
        for (uint64_t n = rng->Range(1, 3); n > 0; --n) {
            // Variant 0 repeats any record at any place, 1 repeats record 1 at the end, and 2
            // repeats record 1 strictly between others when the list has at least two entries. The
            // flags describe the position at the moment of insertion; later insertions may still
            // shift it.
            const uint64_t variant = rng->Below(3);
            uint32_t seq = variant == 0 ? static_cast<uint32_t>(rng->Range(1, length)) : 1;
            // A repeat of the dropped record would bring it back, so that round is given up
            // without another draw.
            if (seq == dropped) continue;
            size_t at = variant == 1 ? list.size() : rng->Below(list.size() + 1);
            if (variant == 2 && list.size() >= 2) at = rng->Range(1, list.size() - 1);
            s->kinds |= kRepeated;
            if (at == list.size()) s->kinds |= kRepeatAfterEnd;
            if (seq == 1 && at != 0 && at != list.size()) s->kinds |= kOneInMiddle;
            InsertAt(&list, at, Sends({seq}, false));
        }
    }
    // More likely after a drop, so that streams healed by a re-send come up often enough beside
    // those that stay incomplete.
    if (rng->Chance(dropped != 0 ? 0.4 : 0.15)) {
        std::vector<uint32_t> again;
        for (uint32_t i = 1; i <= length; ++i) again.push_back(i);
        // Only the records after the first are shuffled, so the re-send still starts with record
        // 1. With two records there would be nothing to reorder.
        if (length > 2 && rng->Chance(0.4)) {
            std::vector<uint32_t> rest(again.begin() + 1, again.end());
            rng->Shuffle(&rest);
            std::copy(rest.begin(), rest.end(), again.begin() + 1);
        }
        s->kinds |= kWholeResend;
        InsertAt(&list, rng->Chance(0.5) ? list.size() : rng->Below(list.size() + 1), Sends(again, false));
    }
    if (length >= 2 && rng->Chance(0.12)) {
        std::vector<uint32_t> part{1};
        // The part ends at record length - 1 at the latest, so it never brings the last record.
        const uint32_t upTo = static_cast<uint32_t>(rng->Range(1, length - 1));
        for (uint32_t i = 2; i <= upTo; ++i)
            if (rng->Chance(0.7)) part.push_back(i);
        s->kinds |= kPartialResend;
        InsertAt(&list, rng->Below(list.size() + 1), Sends(part, false));
    }

    // Damaged copies. An undecodable record 1 is left out where another copy
    // of record 1 comes: whether that one starts a new collection is not told.
    const auto copiesOf = [&list](uint32_t seq) {
        return std::count_if(list.begin(), list.end(), [seq](const Arrival& a) { return a.seq == seq; });
    };
    if (!list.empty() && rng->Chance(0.12)) {
        Arrival& a = list[rng->Below(list.size())];
        if (a.seq != 1 || (!recollect && copiesOf(1) == 1)) {
            a.damage = Damage::Undecodable;
            s->kinds |= kUndecodable;
        }
    }
    if (!list.empty() && rng->Chance(0.1)) {
        Arrival& a = list[rng->Below(list.size())];
        // An arrival already made undecodable keeps that one damage. Record 1 is spared when a
        // re-collection follows, since it must be readable for R's record 1 to differ from it.
        if (a.damage == Damage::None && (a.seq != 1 || !recollect)) {
            a.damage = Damage::UnknownType;
            s->kinds |= kUnknownType;
        }
    }

    // R is appended behind all of O and after the damage was drawn, so its records are sent intact
    // and only the cut can take them away.
    if (recollect) {
        const bool whole = rng->Chance(0.6);
        // A partial re-collection needs two records, because record 1 is always sent and at least
        // one other must be missing. Of five records, rest holds four and keeps 0 to 3 of them.
        const uint32_t rLength = static_cast<uint32_t>(whole ? rng->Range(1, 40) : rng->Range(2, 40));
        for (uint32_t i = 0; i < rLength; ++i) s->recollection.push_back(Payload(rng));
        std::vector<uint32_t> rest;
        for (uint32_t i = 2; i <= rLength; ++i) rest.push_back(i);
        rng->Shuffle(&rest);
        // Partly: some records never come (the last one may or may not).
        if (!whole) rest.resize(rng->Below(rest.size()));
        // R's record 1 has to lead: it marks the start of the new collection, and records of R
        // sent before it would be counted towards O.
        rest.insert(rest.begin(), 1);
        s->kinds |= whole ? kRecollectedWhole : kRecollectedPartly;
        const std::vector<Arrival> r = Sends(rest, true);
        list.insert(list.end(), r.begin(), r.end());
    }
    // Drawn for each arrival, not for each record, so two copies of one record may be packed
    // differently and must still unpack to the same bytes.
    for (Arrival& a : list) a.compression = AnyCompression(rng);
    s->arrivals = std::move(list);
}

// Sequence numbers start at 1, hence the index a.seq - 1. The data is copied because an
// undecodable copy replaces its bytes, while the stream keeps the originals as the expected
// content. The last-record mark follows the highest number, not the latest arrival.
Record StreamRecord(const Stream& s, const Arrival& a, Rng* rng) {
    const std::vector<Bytes>& data = a.recollection ? s.recollection : s.original;
    const bool last = a.seq == data.size();
    Bytes body = data[a.seq - 1];
    if (a.damage == Damage::Undecodable) {
        // Says zlib and holds bytes no decoder takes (the first is no zlib,
        // gzip or lz4 start).
        body = rng->Random(rng->Range(24, 400));
        body[0] = 0xFF;
    }
    Record r = s.gum ? kelvotest::GumRecord(s.subCode, a.seq, last ? kGumLastFuncCode : 1 + rng->Below(14), body,
                                            a.compression)
                     : kelvotest::DkcRecord(s.subCode, s.a0, s.a1, a.seq, body, a.compression, last);
    if (a.damage == Damage::Undecodable) {
        if (s.gum) r.payload = body;  // the function code is lost with the rest
        r.compression = Compression::Stored;
        r.overrideTransReserved = true;
        r.transReserved = 0x4;
    }
    if (a.damage == Damage::UnknownType) r.apId ^= kApIdUnknownFlip;
    return r;
}

// The marks are appended in a fixed order: the last of twelve records, undecodable, reads 12*!,
// and record 3 of a re-collection reads 3R. Describe prints the legend, so a new mark has to be
// added there too.
std::string Token(const Stream& s, const Arrival& a) {
    std::string t = std::to_string(a.seq);
    if (a.recollection) t += "R";
    if (a.seq == (a.recollection ? s.recollection : s.original).size()) t += "*";
    if (a.damage == Damage::Undecodable) t += "!";
    if (a.damage == Damage::UnknownType) t += "?";
    return t;
}

// Reads the arrived flags, so it can run only after the cut has been applied to the stream's
// arrivals. It goes by the arrivals and not by the kinds: a dropped record that some re-send
// brought back counts as intact like any other.
void Settle(Stream* s) {
    s->intact.assign(s->original.size(), false);
    std::vector<bool> rIntact(s->recollection.size(), false);
    for (const Arrival& a : s->arrivals) {
        if (!a.arrived) continue;
        // An undecodable copy still shows the stream, since its type can be read; a copy of
        // unknown type does not.
        if (a.damage != Damage::UnknownType) s->visible = true;
        if (a.damage == Damage::Undecodable) s->damagedCopy = true;
        if (a.damage != Damage::None) continue;
        (a.recollection ? rIntact : s->intact)[a.seq - 1] = true;
        if (a.recollection && a.seq == 1) s->recollectionSent = true;
    }
    const auto all = [](const std::vector<bool>& v) {
        return std::all_of(v.begin(), v.end(), [](bool b) { return b; });
    };
    // The test for a sent re-collection cannot be left out: all_of is true for an empty list, so a
    // stream without any R would count as whole. When R is incomplete, a complete O still makes
    // the stream whole.
    s->recollectionWhole = s->recollectionSent && all(rIntact);
    s->whole = s->recollectionWhole || all(s->intact);
}

std::string Hex(uint64_t v) {
    char b[24];
    std::snprintf(b, sizeof(b), "0x%llX", static_cast<unsigned long long>(v));
    return b;
}

}  // namespace

TrialCase MakeCase(uint64_t seed, uint64_t index) {
    Rng rng(seed, index);
    TrialCase c;
    c.seed = seed;
    c.index = index;
    const uint32_t* model = kModels[rng.Below(4)];
    c.family = model[0];
    c.model = model[1];

    unsigned totalWeight = 0;
    for (const StreamType& t : kTypes) totalWeight += t.weight;
    // The loop has no step of its own: a draw rejected by one of the continue statements adds no
    // stream and is simply repeated until n streams stand.
    for (uint64_t n = rng.Range(1, 5); c.streams.size() < n;) {
        // The weights are subtracted in turn until the rest fits. With w = 7, the first type takes
        // 6 and leaves 1, the second takes 1 and leaves 0, and the third, sys, is chosen. As w
        // lies below the total, the walk ends within the table.
        uint64_t w = rng.Below(totalWeight);
        const StreamType* type = kTypes;
        while (w >= type->weight) w -= (type++)->weight;
        // The newer families rename WCHK1 files at the end of a split that
        // ran to its end only: left out, so that every file has one name.
        if (type->subCode == 0x31 && !type->gum && c.family >= 3) continue;
        Stream s;
        s.gum = type->gum;
        s.subCode = type->subCode;
        s.a0 = static_cast<uint32_t>(rng.Below(type->units0));
        s.a1 = static_cast<uint32_t>(rng.Below(type->units1));
        s.name = std::string("dkc200/dump/") + FileName(*type, s.a0, s.a1);
        // Names must be unique within a case, because Judge finds both the output file and the
        // report entry by name.
        if (std::any_of(c.streams.begin(), c.streams.end(), [&s](const Stream& o) { return o.name == s.name; }))
            continue;
        const uint32_t length = static_cast<uint32_t>(rng.Chance(0.3) ? rng.Range(1, 3) : rng.Range(1, 40));
        for (uint32_t i = 0; i < length; ++i) s.original.push_back(Payload(&rng));
        Deliver(&s, &rng);
        c.streams.push_back(std::move(s));
    }

    // The streams interleaved, each in its own order; result records among them.
    struct Slot {
        int stream;  // -1: a result record
        // An index into the stream's arrivals; for a result record it is a mere running number
        // that is not read again.
        size_t arrival;
    };
    std::vector<Slot> slots;
    std::vector<size_t> next(c.streams.size(), 0);
    size_t left = 0;
    for (const Stream& s : c.streams) left += s.arrivals.size();
    const size_t results = rng.Chance(0.3) ? rng.Range(1, 3) : 0;
    if (results != 0) c.kinds |= kResultRecords;
    std::vector<size_t> resultAt;
    for (size_t i = 0; i < results; ++i) resultAt.push_back(rng.Below(left + 1));
    std::sort(resultAt.begin(), resultAt.end());
    // The positions in resultAt count the stream arrivals placed so far, from 0 to left. The loop
    // therefore makes one pass more than there are arrivals, so that result records meant for the
    // very end are placed before it stops.
    for (size_t placed = 0, r = 0;; ++placed) {
        while (r < resultAt.size() && resultAt[r] == placed) slots.push_back({-1, r++});
        if (placed == left) break;
        // Picks among all arrivals still waiting, so a stream with more left is chosen more often.
        // With 3 and 2 waiting, a pick of 4 passes the first stream, becomes 1 and falls into the
        // second. Taking next[i]++ keeps each stream's own order.
        uint64_t pick = rng.Below(left - placed);
        size_t i = 0;
        while (pick >= c.streams[i].arrivals.size() - next[i]) {
            pick -= c.streams[i].arrivals.size() - next[i];
            ++i;
        }
        slots.push_back({static_cast<int>(i), next[i]++});
    }

    // Each record adds one entry to encoded and one to layout, so a record's index is good for
    // both until the note about the cut is inserted into layout.
    std::vector<Bytes> encoded;
    for (const Slot& slot : slots) {
        if (slot.stream < 0) {
            Record r = rng.Chance(0.3) ? kelvotest::GumRecord(0x7F, 1, 0, rng.Random(16))
                                       : kelvotest::DkcRecord(kDkcResults[rng.Below(7)], 0, 0, 1, rng.Random(256));
            c.layout.push_back(r.apId == kelvotest::kApIdGum ? "GUM result record" : "result record");
            encoded.push_back(kelvotest::EncodeRecord(r));
            continue;
        }
        Stream& s = c.streams[static_cast<size_t>(slot.stream)];
        Arrival& a = s.arrivals[slot.arrival];
        a.record = encoded.size();
        c.layout.push_back(s.name + " " + Token(s, a));
        encoded.push_back(kelvotest::EncodeRecord(StreamRecord(s, a, &rng)));
    }
    if (rng.Chance(0.9)) {
        Record r = kelvotest::DkcRecord(rng.Chance(0.5) ? 0x7F : 0x83, 0, 0, 1, rng.Random(64));
        if (rng.Chance(0.1)) {
            r.errorCode = static_cast<uint32_t>(rng.Range(1, 0xFFFF));
            c.kinds |= kFinalReportError;
        }
        c.finalErrorCode = r.errorCode;
        c.layout.push_back("final report, ErrorCode=" + Hex(r.errorCode));
        encoded.push_back(kelvotest::EncodeRecord(r));
    } else {
        c.kinds |= kNoFinalReport;
    }

    // The cut: the records from `kept` on are lost; record `kept` perhaps in part.
    size_t kept = encoded.size();
    size_t partBytes = 0;
    if (encoded.size() >= 2 && rng.Chance(0.1)) {
        // At least one record stays complete and at least one is lost, in part or altogether.
        kept = rng.Range(1, encoded.size() - 1);
        if (rng.Chance(0.5)) {
            c.kinds |= kCutAtBoundary;
        } else {
            c.kinds |= kCutInsideRecord;
            const size_t size = encoded[kept].size();
            const uint64_t where = rng.Below(3);
            // The three choices end the input within the record header, right behind it, or within
            // the payload. The result is never 0 and never the full record, and 0 is thereby free
            // to mean a cut at a record boundary.
            partBytes = where == 0   ? rng.Range(1, kelvotest::kDataHeaderSize - 1)
                        : where == 1 ? kelvotest::kDataHeaderSize
                                     : rng.Range(kelvotest::kDataHeaderSize + 1, size - 1);
            // A record header without any payload ends the input as a normal end.
            c.finishes = partBytes == kelvotest::kDataHeaderSize;
        }
    }
    c.records = kept;
    c.container = kelvotest::FileHeader(c.family, c.model);
    for (size_t i = 0; i < kept; ++i) c.container.insert(c.container.end(), encoded[i].begin(), encoded[i].end());
    if (partBytes != 0) {
        c.container.insert(c.container.end(), encoded[kept].begin(),
                           encoded[kept].begin() + static_cast<std::ptrdiff_t>(partBytes));
        c.layout.insert(c.layout.begin() + static_cast<std::ptrdiff_t>(kept),
                        "--- the container ends after " + std::to_string(partBytes) + " bytes of the next record");
    } else if (kept != encoded.size()) {
        c.layout.insert(c.layout.begin() + static_cast<std::ptrdiff_t>(kept), "--- the container ends here");
    }

    // Result records are not among these flags, since they do not disturb a conversion. A cut that
    // takes the final report with it needs no flag for that, as the cut itself already rules out a
    // clean case.
    bool clean = (c.kinds & (kCutAtBoundary | kCutInsideRecord | kNoFinalReport | kFinalReportError)) == 0;
    for (Stream& s : c.streams) {
        for (Arrival& a : s.arrivals) {
            // A record of which only a part is left has index kept and so counts as not arrived.
            a.arrived = a.record < kept;
            // An undecodable copy costs nothing when an intact one takes its
            // place (the stream is then whole); one of unknown type always shows.
            if (a.arrived && a.damage == Damage::UnknownType) clean = false;
        }
        Settle(&s);
        // A stream the split never sees cannot be named; what hid it (a cut,
        // unknown records) makes the exit status.
        if (!s.whole && s.visible) clean = false;
    }
    c.clean = clean;
    return c;
}

std::string TrialCase::Describe() const {
    std::string d = "seed " + std::to_string(seed) + " case " + std::to_string(index) + ": header family " +
                    std::to_string(family) + " model " + std::to_string(model) + ", " + std::to_string(records) +
                    " records kept, " + std::to_string(container.size()) + " bytes";
    for (unsigned b = 0; b < kContainerKindCount; ++b)
        if (kinds & (1u << b)) d += std::string("; ") + ContainerKindName(b);
    // The same three-way choice as the status check in Judge; the two must be changed together.
    d += clean ? "; expected exit 0\n" : finishes ? "; expected exit 3\n" : "; expected exit 1 or 3\n";
    for (const Stream& s : streams) {
        d += "  " + s.name + ": O has " + std::to_string(s.original.size()) + " records";
        if (!s.recollection.empty()) d += ", R " + std::to_string(s.recollection.size());
        for (unsigned b = 0; b < kStreamKindCount; ++b)
            if (s.kinds & (1u << b)) d += std::string("; ") + StreamKindName(b);
        d += "\n    sent:";
        bool cutShown = false;
        for (const Arrival& a : s.arrivals) {
            // The mark is set once, at the first arrival lost. Arrivals lie in the container in
            // the order of this list, so those after it are lost as well.
            if (!a.arrived && !cutShown) {
                d += " |";
                cutShown = true;
            }
            d += " " + Token(s, a);
        }
        d += "\n    ";
        if (!s.visible)
            d += "never seen by the split: not checked";
        else if (s.recollectionWhole)
            d += "whole: the file holds R";
        else if (s.whole)
            d += "whole: the file holds O";
        else
            d += "not whole: the file is named as damaged";
        d += "\n";
    }
    d += "  records (N = sequence number, R of the re-collection, * the last, ! undecodable, ? unknown type, | the "
         "cut):\n";
    for (size_t i = 0; i < layout.size(); ++i) d += "    " + layout[i] + "\n";
    return d;
}

namespace {

Bytes Joined(const std::vector<Bytes>& parts) {
    Bytes all;
    for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

}  // namespace

// Guards the expectations themselves: a disagreement here means that Settle and the records tell
// different stories, before any converter output is looked at. An empty string means that they
// agree.
std::string SelfCheck(const TrialCase& c) {
    std::string disagreements;
    for (const Stream& s : c.streams) {
        if (!s.visible) continue;
        // The records as the split sees them: no word of O or R, only numbers,
        // bytes and the last-record flag. A second record 1 of other bytes
        // starts a new collection.
        struct Collection {
            std::map<uint32_t, Bytes> records;
            uint32_t last = 0;
        };
        // Begins with one empty collection, so that front and back are valid even when no intact
        // record arrived.
        std::vector<Collection> seen(1);
        for (const Arrival& a : s.arrivals) {
            if (!a.arrived || a.damage != Damage::None) continue;
            const std::vector<Bytes>& data = a.recollection ? s.recollection : s.original;
            const Bytes& bytes = data[a.seq - 1];
            const auto one = seen.back().records.find(1);
            if (a.seq == 1 && one != seen.back().records.end() && one->second != bytes) seen.emplace_back();
            // emplace leaves an existing entry alone, so the first copy of a number counts and
            // repeats change nothing.
            seen.back().records.emplace(a.seq, bytes);
            if (a.seq == data.size()) seen.back().last = a.seq;
        }
        const auto whole = [](const Collection& k) {
            if (k.last == 0) return false;
            for (uint32_t i = 1; i <= k.last; ++i)
                if (k.records.count(i) == 0) return false;
            return true;
        };
        // The newest collection wins when it is complete, otherwise the first one does; with a
        // single collection both are the same.
        const Collection* pick = whole(seen.back()) ? &seen.back() : whole(seen.front()) ? &seen.front() : nullptr;
        if ((pick != nullptr) != s.whole) {
            disagreements += s.name + ": the records tell " + (pick != nullptr ? "whole" : "not whole") + "\n";
            continue;
        }
        if (pick == nullptr) continue;
        std::vector<Bytes> told;
        for (uint32_t i = 1; i <= pick->last; ++i) told.push_back(pick->records.at(i));
        if (Joined(told) != Joined(s.Expected())) disagreements += s.name + ": the records tell another content\n";
    }
    return disagreements;
}

namespace {

// How a file differs from what it should hold, in a few words.
std::string Difference(const Bytes& got, const std::vector<Bytes>& want) {
    const Bytes expected = Joined(want);
    size_t at = 0;
    while (at < got.size() && at < expected.size() && got[at] == expected[at]) ++at;
    size_t record = 0;
    // Walks the record ends to find the record that holds the first differing byte. With records
    // of 100 and 50 bytes and a difference at byte 120, the first is passed and record 2 is named.
    // If the file only has extra bytes at its end, all records are passed and none is named.
    for (size_t sum = 0; record < want.size() && sum + want[record].size() <= at; ++record) sum += want[record].size();
    std::string text = "holds " + std::to_string(got.size()) + " bytes, expected " + std::to_string(expected.size()) +
                       " (" + std::to_string(want.size()) + " records); they part at byte " + std::to_string(at);
    if (record < want.size()) text += ", in record " + std::to_string(record + 1);
    return text;
}

std::string Joined(const std::vector<std::string>& texts) {
    std::string all;
    for (const std::string& t : texts) all += (all.empty() ? "" : "; ") + t;
    return all;
}

}  // namespace

// Findings about a stream keep a pointer into c.streams, so the case must outlive the judgement;
// those about the whole run hold null. Without a readable report the files are still compared, but
// findings that rest on the report are held back, so that one failure does not return once for
// each stream.
Judgement Judge(const TrialCase& c, const std::string& outDir, const ToolResult& conversion, const ToolResult& verify) {
    Judgement j;
    JsonValue doc;
    std::string error;
    const bool parsed = conversion.status >= 0 && ParseJson(conversion.json, &doc, &error);
    std::map<std::string, std::vector<std::string>> damage;  // by file name
    if (!parsed) {
        j.findings.push_back(
            {Finding::kNoReport, nullptr,
             conversion.status < 0 ? "the conversion did not exit" : "no JSON document from the conversion: " + error});
    } else if (const JsonValue* files = doc.Find("files")) {
        for (const JsonValue& f : files->items) {
            const JsonValue* name = f.Find("name");
            const JsonValue* lacks = f.Find("damage");
            if (name == nullptr) continue;
            // Creates the entry even when no damage is listed, which later separates a file absent
            // from the report from one listed without damage.
            std::vector<std::string>& texts = damage[name->text];
            if (lacks != nullptr)
                for (const JsonValue& t : lacks->items) texts.push_back(t.text);
        }
    }

    for (const Stream& s : c.streams) {
        if (!s.visible) {
            ++j.unseen;
            continue;
        }
        ++j.streams;
        const auto entry = damage.find(s.name);
        const bool named = entry != damage.end() && !entry->second.empty();
        const Bytes got = kelvotest::ReadFileBytes(outDir + "/" + s.name);
        if (s.whole) {
            ++j.whole;
            const std::vector<Bytes>& want = s.Expected();
            if (kelvotest::FileExists(outDir + "/" + s.name) && got == Joined(want))
                ++j.wholeRight;
            else
                j.findings.push_back(
                    {Finding::kWholeWrong, &s,
                     std::string(s.recollectionWhole ? "should hold R: " : "should hold O: ") +
                         (kelvotest::FileExists(outDir + "/" + s.name) ? Difference(got, want) : "no file")});
            if (named) {
                ++j.namedWhole;
                // A complete stream may be named when an undecodable copy of one of its records
                // arrived; without such a copy, naming it is a false alarm.
                if (!s.damagedCopy && parsed)
                    j.findings.push_back({Finding::kFalseAlarm, &s, "named as damaged: " + Joined(entry->second)});
            }
            continue;
        }
        ++j.damaged;
        if (named)
            ++j.damagedNamed;
        else if (parsed)
            j.findings.push_back({Finding::kNotNamed, &s,
                                  entry == damage.end() ? "not in the report's files" : "its damage list is empty"});
        // Once a re-collection has begun but the stream is not whole, only its being named is
        // checked, not which records the file holds.
        if (s.recollectionSent) continue;
        // Every record of O that came intact is in the file, in order.
        auto from = got.begin();
        for (size_t i = 0; i < s.original.size(); ++i) {
            if (!s.intact[i]) continue;
            const Bytes& p = s.original[i];
            // Each search starts behind the record found before, so a record that is present but
            // out of order counts as missing. After the first miss there is no place to go on
            // from, and the loop ends.
            const auto hit = std::search(from, got.end(), p.begin(), p.end());
            if (hit == got.end()) {
                j.findings.push_back({Finding::kLacksIntact, &s,
                                      "record " + std::to_string(i + 1) + " came intact but is not in the file" +
                                          (i == 0 ? "" : " after the records before it")});
                break;
            }
            from = hit + static_cast<std::ptrdiff_t>(p.size());
        }
    }

    const bool statusRight = c.clean      ? conversion.status == 0
                             : c.finishes ? conversion.status == 3
                                          : conversion.status == 1 || conversion.status == 3;
    if (!statusRight)
        j.findings.push_back({Finding::kExitStatus, nullptr,
                              "the conversion exits " + std::to_string(conversion.status) + ", expected " +
                                  (c.clean      ? "0"
                                   : c.finishes ? "3"
                                                : "1 or 3")});
    // Compared with the status the conversion really gave, not with the expected one, so a wrong
    // conversion status is not reported a second time here. A conversion that did not exit leaves
    // nothing to compare.
    if (conversion.status >= 0 && verify.status != (conversion.status == 0 ? 0 : 1))
        j.findings.push_back({Finding::kVerifyDisagrees, nullptr,
                              "--verify exits " + std::to_string(verify.status) + " where the conversion exits " +
                                  std::to_string(conversion.status)});
    return j;
}

}  // namespace kelvotrial
