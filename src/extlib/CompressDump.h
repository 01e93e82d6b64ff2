// Pass 3: packs the dump and configuration trees into tgz archives.
#pragma once

#include <memory>

class COptionManager;
class CExtLib_tar;

class CCompressDump {
public:
    static std::unique_ptr<CCompressDump> Create(COptionManager* options, CExtLib_tar* tar);
    bool Exec();

private:
    CCompressDump(COptionManager* options, CExtLib_tar* tar) : m_options(options), m_tar(tar) {}
    COptionManager* m_options;
    CExtLib_tar* m_tar;
};
