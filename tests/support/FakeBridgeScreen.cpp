/*
 * Stands in for the bridge's screen in tests. runCommand dispatches a parsed command against it,
 * then drains the queues, so that replies and the alerts queued by presentAlert land before the
 * new page scripts are returned.
 */
#include "tests/support/FakeBridgeScreen.h"

#include "base/JavaScriptString.h"
#include "base/WebRoot.h"
#include "portable/Dispatch.h"
#include "webcontainer/CommandTable.h"

namespace testsupport {

void FakeBridgeScreen::pressButton(std::size_t alert, std::size_t index)
{
    const ShownAlert& shown = alerts_.at(alert);
    // Any index other than 0 takes the second button. at and value throw when the alert or that
    // button is missing.
    const auto& button = index == 0 ? shown.first : shown.second.value();
    if (button.action)
        button.action();
}

void FakeBridgeScreen::presentAlert(const std::string& title, const std::string& message, AlertButton first,
                                    std::optional<AlertButton> second)
{
    // The weak pointer to alive_ makes a queued callback that outlives the screen record nothing.
    platform::mainQueue().async([this, alive = std::weak_ptr<bool>(alive_),
                                 alert = ShownAlert{title, message, std::move(first), std::move(second)}] {
        if (alive.lock())
            alerts_.push_back(alert);
    });
}

std::vector<std::string> runCommand(FakeBridgeScreen& screen, const std::string& commandText)
{
    // Only the scripts added after this count are returned: with 2 before and 5 after, the last 3.
    const std::size_t before = screen.view ? screen.view->scripts().size() : 0;
    if (auto url = CommandURL::parse(commandText))
        bridgeCommandTable().dispatch(screen, std::move(*url));
    // A command that writes into the web root answers once its change there has landed.
    sharedWebRoot().changeNow([] {});
    platform::drainMainQueue();
    if (!screen.view)
        return {};
    const auto& scripts = screen.view->scripts();
    return {scripts.begin() + static_cast<std::ptrdiff_t>(before), scripts.end()};
}

std::string callbackScript(const std::string& callback, const std::string& reply)
{
    return callback + "(\"" + escapeJavaScriptString(reply, '"') + "\")";
}

} // namespace testsupport
