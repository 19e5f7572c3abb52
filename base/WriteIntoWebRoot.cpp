/*
 * Runs `write` through the web root's change, or at once while a change is under way, and always
 * hands its answer to a closure that calls it only when non-empty.
 */
#include "base/WriteIntoWebRoot.h"

#include "base/WebRoot.h"
#include "portable/Dispatch.h"

#include <memory>

void writeIntoWebRoot(std::function<WebRootAnswer()> write)
{
    // Shared, so that `landed` reads the answer `work` stored, whichever thread ran it.
    auto answer = std::make_shared<WebRootAnswer>();
    auto work = [write = std::move(write), answer] { *answer = write(); };
    auto landed = [answer] {
        if (*answer)
            (*answer)();
    };
    WebRoot& webRoot = sharedWebRoot();
    if (!webRoot.isChanging()) {
        webRoot.change(std::move(work), std::move(landed));
        return;
    }
    work();
    platform::mainQueue().async(std::move(landed));
}
