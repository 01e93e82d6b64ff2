#include "ExtractConfig.h"

// Placeholder until the extractor classes land: no model has one yet.
std::unique_ptr<CExtractConfig> CExtractConfig::Create(COptionManager*, int) { return nullptr; }
CExtractConfig::CExtractConfig(COptionManager* options, int model) : m_options(options), m_model(model) {}
CExtractConfig::~CExtractConfig() = default;
bool CExtractConfig::Exec() { return true; }
