#pragma once
// Moved: testsupport/SmtpSink.h (until every test includes it from there).
#include "testsupport/SmtpSink.h"
