// Pass 2: configuration extraction from the SM dump files.
#pragma once

#include <memory>

class COptionManager;

class CExtractConfig {
public:
    // The extractor class of the model; null for a model without one.
    static std::unique_ptr<CExtractConfig> Create(COptionManager* options, int model);
    virtual ~CExtractConfig();
    bool Exec();

protected:
    CExtractConfig(COptionManager* options, int model);
    COptionManager* m_options;
    int m_model;
};
