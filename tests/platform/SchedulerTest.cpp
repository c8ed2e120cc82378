#include "platform/Scheduler.h"
#include "support/TestEnvironment.h"

using namespace Quaverly::Utils;
