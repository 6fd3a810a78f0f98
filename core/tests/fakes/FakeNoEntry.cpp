// A library that matches the plug-in file pattern but is no plug-in: it lacks JudgementType.
#include "FakeEvents.h"

FAKE_EXPORT int GetLen()
{
    return 0;
}
