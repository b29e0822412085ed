// Everything of the test-support library in one include.
#pragma once

#include "testsupport/Apps.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/Deadline.h"
#include "testsupport/Files.h"
#include "testsupport/ScenarioPeer.h"
#include "testsupport/TempRuntimeDir.h"
#include "testsupport/Wait.h"
