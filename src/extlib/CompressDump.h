// Pass 3: packs the dump and configuration trees into tgz archives.
#pragma once

#include <memory>

class CConversionOptions;
class CExtLib_tar;

class CCompressDump {
public:
    static std::unique_ptr<CCompressDump> Create(const CConversionOptions* options, CExtLib_tar* tar);
    bool Exec();

private:
    CCompressDump(const CConversionOptions* options, CExtLib_tar* tar) : m_options(options), m_tar(tar) {}
    const CConversionOptions* m_options;
    CExtLib_tar* m_tar;
};
