/*
 * Binds four zlib functions from a shared library at run time and inflates a whole payload in a
 * single call. A load fills all four pointers or leaves none, and without one InflateData and
 * Decode return false. InflateData runs Decode, which tries the fast decoder and then zlib, and
 * hands the recorded result to Report, which logs it and derives the return value. Decode reads
 * the bound pointers without a lock, so loading or freeing must not overlap with it.
 */
#include "extlib/ExtLib_zlib.h"

// The input is never written: zlib takes it as const.
#define ZLIB_CONST
#include <cstdio>
#include <zlib.h>

#include "common/common.h"

namespace {
using ZlibVersionFn = const char* (*)();
using InflateInit2Fn = int (*)(z_stream*, int, const char*, int);
using InflateFn = int (*)(z_stream*, int);
using InflateEndFn = int (*)(z_stream*);

struct BindRow {
    const char* symbol;
    int returnCode;
};
// The order must match slots in LibraryLoadFrom, which pairs symbol and pointer by index.
constexpr BindRow kBindTable[] = {
    {"zlibVersion", RC_ZLIB_ZLIBVERSION},
    {"inflateInit2_", RC_ZLIB_INFLATEINIT2},
    {"inflate", RC_ZLIB_INFLATE},
    {"inflateEnd", RC_ZLIB_INFLATEEND},
};

const char* Msg(const z_stream& s) { return s.msg != nullptr ? s.msg : "---"; }
}  // namespace

std::unique_ptr<CExtLib_zlib> CExtLib_zlib::Create() { return std::unique_ptr<CExtLib_zlib>(new CExtLib_zlib()); }

CExtLib_zlib::~CExtLib_zlib() { LibraryFree(); }

bool CExtLib_zlib::LibraryLoad() { return LibraryLoadFrom(kPlatformZlibNames, kPlatformZlibNameCount); }

bool CExtLib_zlib::LibraryLoadFrom(const char* const* names, int count) {
    // A second load starts from nothing, so a failed one leaves no pointer into the earlier
    // library.
    LibraryFree();
    for (int i = 0; i < count && m_handle == nullptr; ++i) m_handle = plat_LoadLibrary(names[i]);
    if (m_handle == nullptr) return false;
    void** slots[] = {&m_zlibVersion, &m_inflateInit2, &m_inflate, &m_inflateEnd};
    for (size_t i = 0; i < sizeof(kBindTable) / sizeof(kBindTable[0]); ++i) {
        *slots[i] = plat_GetSymbol(m_handle, kBindTable[i].symbol);
        if (*slots[i] == nullptr) {
            com_Fail(Failure(kBindTable[i].returnCode), nullptr);
            // Clears the pointers bound so far: Decode tests m_inflateInit2 alone and would
            // otherwise go on to call a null inflate or inflateEnd.
            LibraryFree();
            return false;
        }
    }
    return true;
}

void CExtLib_zlib::LibraryFree() {
    plat_FreeLibrary(m_handle);
    m_handle = nullptr;
    m_zlibVersion = m_inflateInit2 = m_inflate = m_inflateEnd = nullptr;
}

const char* CExtLib_zlib::GetVersion() const {
    if (m_zlibVersion == nullptr) return "---";
    return reinterpret_cast<ZlibVersionFn>(m_zlibVersion)();
}

bool CExtLib_zlib::InflateData(const char* input, char* output, unsigned long inputLength,
                               unsigned long* inflatedLength) {
    // Made on first use and kept for later calls, so one object's InflateData must not run on two
    // threads at once.
    if (m_fast == nullptr) m_fast.reset(new CFastInflater());
    ZlibInflateResult result;
    Decode(input, output, inputLength, m_fast.get(), &result);
    return Report(inputLength, result, inflatedLength);
}

bool CExtLib_zlib::Decode(const char* input, char* output, unsigned long inputLength, CFastInflater* fast,
                          ZlibInflateResult* result) const {
    *result = ZlibInflateResult();
    // Without zlib there is no decode at all: a missing zlib must fail the
    // same way whatever decoder would have been used.
    if (m_inflateInit2 == nullptr) return false;
    result->bound = true;
    unsigned long fastLength = 0;
    // A failed fast decode may have left bytes in output; zlib then starts again at its beginning
    // and overwrites them.
    if (fast != nullptr && fast->Decode(input, inputLength, output, kInflateCapacity, &fastLength)) {
        result->initRet = Z_OK;
        result->ret = Z_STREAM_END;
        result->totalOut = fastLength;
        return true;
    }
    auto init = reinterpret_cast<InflateInit2Fn>(m_inflateInit2);
    auto inflateFn = reinterpret_cast<InflateFn>(m_inflate);
    auto end = reinterpret_cast<InflateEndFn>(m_inflateEnd);
    // Zeroed, so zlib uses its own allocator and msg is null until zlib sets it.
    z_stream stream{};
    // Window bits 15 + 32: zlib and gzip wrappers are both accepted.
    result->initRet = init(&stream, 47, "1.2.2", static_cast<int>(sizeof(z_stream)));
    if (result->initRet == Z_OK) {
        stream.next_in = reinterpret_cast<const Bytef*>(input);
        stream.avail_in = static_cast<uInt>(inputLength);
        stream.next_out = reinterpret_cast<Bytef*>(output);
        stream.avail_out = static_cast<uInt>(kInflateCapacity);
        // One call must finish the stream: a truncated input, or one that inflates past 665600
        // bytes, gives something other than Z_STREAM_END and counts as failed.
        result->ret = inflateFn(&stream, Z_NO_FLUSH);
        result->totalOut = stream.total_out;
    }
    // Copied because the result outlives the stream; text beyond 95 characters is cut.
    std::snprintf(result->msg, sizeof(result->msg), "%s", Msg(stream));
    end(&stream);
    return result->initRet == Z_OK && result->ret == Z_STREAM_END;
}

bool CExtLib_zlib::Report(unsigned long inputLength, const ZlibInflateResult& r, unsigned long* inflatedLength) {
    if (!r.bound) return false;
    if (r.initRet != Z_OK) {
        com_DisplayFailure("!!! inflate Init Error !!! ret=%d(msg=%s)\n", r.initRet, r.msg);
        com_OutputTrace("!!! inflate Init Error !!! ret=%d(msg=%s)", r.initRet, r.msg);
        return false;
    }
    com_OutputTrace("zlib API(inflate) Start. stream.avail_in=%u", static_cast<unsigned>(inputLength));
    com_OutputTrace("zlib API(inflate) End. ret=%d", r.ret);
    if (r.ret == Z_STREAM_END) {
        *inflatedLength = r.totalOut;
        com_OutputTrace("zlib API(inflate) Success. stream.total_out=%u", static_cast<unsigned>(r.totalOut));
        return true;
    }
    if (r.ret == Z_NEED_DICT || r.ret == Z_DATA_ERROR || r.ret == Z_MEM_ERROR) {
        com_DisplayFailure("!!! inflate Error !!! ret=%d(msg=%s)\n", r.ret, r.msg);
        com_OutputTrace("!!! inflate Error !!! ret=%d(msg=%s)", r.ret, r.msg);
    } else {
        // A payload too large for the output lands here: inflate stops with Z_OK and a full
        // buffer, shown as ret=0 inflate_size=0x000a2800.
        com_DisplayFailure("!!! inflate NOT Z_STREAM_END Error !!! ret=%d inflate_size=0x%08x(msg=%s)\n", r.ret,
                           static_cast<unsigned>(r.totalOut), r.msg);
        com_OutputTrace("!!! inflate NOT Z_STREAM_END Error !!! ret=%d inflate_size=0x%08x(msg=%s)", r.ret,
                        static_cast<unsigned>(r.totalOut), r.msg);
    }
    return false;
}
