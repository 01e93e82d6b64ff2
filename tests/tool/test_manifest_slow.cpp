// The demo dumps with their configuration dump images: every file rebuilt
// from the offsets its manifest line states.
#include "DemoManifests.h"

using namespace kelvotest;

TEST(KelvotoolManifest, EveryDemoFileWithImagesIsRebuiltFromTheOffsetsItsLineStates) { CheckDemoManifests(true); }
