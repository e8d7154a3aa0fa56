#pragma once
// Moved: testsupport/RecordingOperator.h (until every test includes it from there).
#include "testsupport/RecordingOperator.h"
