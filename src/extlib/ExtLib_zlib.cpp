#include "ExtLib_zlib.h"

#include <dlfcn.h>
#include <zlib.h>

#include "../common/common.h"

namespace {
using ZlibVersionFn = const char* (*)();
using InflateInit2Fn = int (*)(z_stream*, int, const char*, int);
using InflateFn = int (*)(z_stream*, int);
using InflateEndFn = int (*)(z_stream*);

// "libz.so" comes with the development package only; the runtime package has the soname.
constexpr const char* kZlibNames[] = {"libz.so", "libz.so.1"};

struct BindRow {
    const char* symbol;
    int returnCode;
};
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

bool CExtLib_zlib::LibraryLoad() {
    return LibraryLoadFrom(kZlibNames, static_cast<int>(sizeof(kZlibNames) / sizeof(kZlibNames[0])));
}

bool CExtLib_zlib::LibraryLoadFrom(const char* const* names, int count) {
    LibraryFree();
    for (int i = 0; i < count && m_handle == nullptr; ++i) m_handle = dlopen(names[i], RTLD_LAZY);
    if (m_handle == nullptr) return false;
    void** slots[] = {&m_zlibVersion, &m_inflateInit2, &m_inflate, &m_inflateEnd};
    for (size_t i = 0; i < sizeof(kBindTable) / sizeof(kBindTable[0]); ++i) {
        *slots[i] = dlsym(m_handle, kBindTable[i].symbol);
        if (*slots[i] == nullptr) {
            com_ReportFailure(kBindTable[i].returnCode, FailConsole::Message, 0, nullptr);
            LibraryFree();
            return false;
        }
    }
    return true;
}

void CExtLib_zlib::LibraryFree() {
    if (m_handle != nullptr) dlclose(m_handle);
    m_handle = nullptr;
    m_zlibVersion = m_inflateInit2 = m_inflate = m_inflateEnd = nullptr;
}

const char* CExtLib_zlib::GetVersion() const {
    if (m_zlibVersion == nullptr) return "---";
    return reinterpret_cast<ZlibVersionFn>(m_zlibVersion)();
}

bool CExtLib_zlib::InflateData(const char* input, char* output, unsigned long inputLength,
                               unsigned long* inflatedLength) {
    if (m_inflateInit2 == nullptr) return false;
    auto init = reinterpret_cast<InflateInit2Fn>(m_inflateInit2);
    auto inflateFn = reinterpret_cast<InflateFn>(m_inflate);
    auto end = reinterpret_cast<InflateEndFn>(m_inflateEnd);

    z_stream stream{};
    bool result = false;
    // Window bits 15 + 32: zlib and gzip wrappers are both accepted.
    int ret = init(&stream, 47, "1.2.2", static_cast<int>(sizeof(z_stream)));
    if (ret != Z_OK) {
        com_DisplayMessage("!!! inflate Init Error !!! ret=%d(msg=%s)\n", ret, Msg(stream));
        com_OutputTrace("!!! inflate Init Error !!! ret=%d(msg=%s)", ret, Msg(stream));
    } else {
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input));
        stream.avail_in = static_cast<uInt>(inputLength);
        stream.next_out = reinterpret_cast<Bytef*>(output);
        stream.avail_out = static_cast<uInt>(kInflateCapacity);
        com_OutputTrace("zlib API(inflate) Start. stream.avail_in=%u", static_cast<unsigned>(inputLength));
        ret = inflateFn(&stream, Z_NO_FLUSH);
        com_OutputTrace("zlib API(inflate) End. ret=%d", ret);
        if (ret == Z_STREAM_END) {
            *inflatedLength = stream.total_out;
            com_OutputTrace("zlib API(inflate) Success. stream.total_out=%u", static_cast<unsigned>(stream.total_out));
            result = true;
        } else if (ret == Z_NEED_DICT || ret == Z_DATA_ERROR || ret == Z_MEM_ERROR) {
            com_DisplayMessage("!!! inflate Error !!! ret=%d(msg=%s)\n", ret, Msg(stream));
            com_OutputTrace("!!! inflate Error !!! ret=%d(msg=%s)", ret, Msg(stream));
        } else {
            com_DisplayMessage("!!! inflate NOT Z_STREAM_END Error !!! ret=%d inflate_size=0x%08x(msg=%s)\n", ret,
                               static_cast<unsigned>(stream.total_out), Msg(stream));
            com_OutputTrace("!!! inflate NOT Z_STREAM_END Error !!! ret=%d inflate_size=0x%08x(msg=%s)", ret,
                            static_cast<unsigned>(stream.total_out), Msg(stream));
        }
    }
    end(&stream);
    return result;
}
