// Desktop notifications through GNotification, received by a scripted notification service on a
// private session bus.

#include "platform/LocalCalendar.h"
#include "platform/linux/GioUserNotificationCenter.h"
#include "portable/Dispatch.h"
#include "tests/support/ScriptedNotificationService.h"
#include "tests/support/SessionBusApplication.h"

#include <gio/gio.h>

#include <gtest/gtest.h>

#include <atomic>

#include <string>
#include <vector>

using namespace std::chrono_literals;
using testsupport::processBus;
using testsupport::registeredApplication;
using NotificationService = testsupport::ScriptedNotificationService;

namespace {

// Builds a request with the default sound and a time-interval trigger of `after`, so each test
// only varies identifier, texts and delay.
platform::UserNotificationRequest request(std::string identifier, std::string title, std::string body,
                                          std::chrono::milliseconds after)
{
    platform::UserNotificationRequest made;
    made.identifier = std::move(identifier);
    made.content.title = std::move(title);
    made.content.body = std::move(body);
    made.content.sound = platform::NotificationSound::defaultSound;
    made.trigger = platform::TimeIntervalNotificationTrigger{after, false};
    return made;
}

} // namespace

// A failed download's notification one second on reaches the desktop through the application,
// with the application's themed icon named by its identifier (a service that reads no desktop
// entry showed none); one removed while pending never does.
TEST(GioUserNotificationCenter, deliversThroughTheApplicationToTheDesktopService)
{
    // The notification centre sends through this process's registered GApplication, so an
    // unregistered one would make every later wait time out instead of failing here.
    GApplication* application = registeredApplication();
    ASSERT_TRUE(g_application_get_is_registered(application));
    // The scripted service sits on the same process bus and appends each notification it receives
    // to `shown`.
    NotificationService service(processBus());
    auto center = std::make_shared<platform::GioUserNotificationCenter>();

    center->add(request("org.webcontainer.test", "Error", "The download failed.", 1s));
    // This request would fire after 100 ms, well before the first one, so if it were delivered it
    // would be the first thing the service sees.
    center->add(request("removed", "Removed", "never shown", 100ms));
    center->removePendingNotificationRequests({"removed"});
    // Removal must take effect at once: only the one-second request may still be pending before
    // the main loop has run.
    EXPECT_EQ(1u, center->pendingNotificationRequests().size());

    // The main loop has to run for the trigger's timer and the bus traffic to be handled; 10 s
    // leaves room for a slow bus.
    ASSERT_TRUE(platform::runMainLoopUntil([&] { return !service.shown.empty(); }, 10s));
    // A predicate that never holds runs the loop a further 200 ms, so a late notification, such as
    // the removed one, would show up as a second entry.
    platform::runMainLoopUntil([] { return false; }, 200ms);
    ASSERT_EQ(1u, service.shown.size());
    EXPECT_EQ("Error", service.shown[0].summary);
    EXPECT_EQ("The download failed.", service.shown[0].body);
    // The icon the service receives is the application's identifier, the name of its themed icon.
    EXPECT_EQ(testsupport::kSessionBusApplicationID, service.shown[0].icon);
    EXPECT_TRUE(center->pendingNotificationRequests().empty());
}

namespace {

// Records what the notification centre tells its delegate.
class RecordingDelegate final : public platform::UserNotificationCenterDelegate {
public:
    // Presentation options are answered empty at once; this test records only responses.
    void willPresent(platform::UserNotificationCenter&, const platform::UserNotification&,
                     std::function<void(platform::NotificationPresentationOptions)> completionHandler) override
    {
        completionHandler({});
    }
    void didReceive(platform::UserNotificationCenter&, const platform::UserNotificationResponse& response,
                    std::function<void()> completionHandler) override
    {
        // Kept so the test can wait on the main loop until a click arrives.
        responses.push_back(response);
        completionHandler();
    }

    std::vector<platform::UserNotificationResponse> responses;
};

// Settings come back through a callback, so the main loop runs until the callback has stored a
// status or 5 s pass; -1 marks that no answer has come yet.
platform::NotificationAuthorizationStatus authorizationStatus(platform::UserNotificationCenter& center)
{
    std::atomic<int> status{-1};
    center.getNotificationSettings(
        [&](platform::NotificationSettings settings) { status = static_cast<int>(settings.authorizationStatus); });
    platform::runMainLoopUntil([&] { return status >= 0; }, 5s);
    return static_cast<platform::NotificationAuthorizationStatus>(status.load());
}

} // namespace

// A reminder two seconds ahead reaches the desktop at its time; the user's click on it reaches
// the centre's delegate with the reminder; permission follows the notification service.
TEST(GioUserNotificationCenter, reminderReachesTheDesktopAndItsClickTheDelegate)
{
    ASSERT_TRUE(g_application_get_is_registered(registeredApplication()));
    auto center = std::make_shared<platform::GioUserNotificationCenter>();
    // Before the service exists the status is denied, and right after it appears it is authorized,
    // so the status is looked up on each query.
    EXPECT_EQ(platform::NotificationAuthorizationStatus::denied, authorizationStatus(*center))
        << "no notification service on the bus yet";
    NotificationService service(processBus());
    EXPECT_EQ(platform::NotificationAuthorizationStatus::authorized, authorizationStatus(*center));
    auto delegate = std::make_shared<RecordingDelegate>();
    center->setDelegate(delegate);

    // Flooring to whole seconds keeps `at` equal to the calendar components below, which stop at
    // seconds; with a `now` of 12:00:03.7 the trigger is 12:00:05.
    const auto at = std::chrono::floor<std::chrono::seconds>(platform::now()) + 2s;
    const auto when = platform::LocalCalendar::components(at);
    platform::UserNotificationRequest reminder = request("lunch", "Lunch", "Noodles", 0ms);
    reminder.trigger = platform::CalendarNotificationTrigger{
        {when.year, when.month, when.day, when.hour, when.minute, when.second, std::nullopt}, false};
    reminder.content.userInfo = {{"notficationType", "reminder"}, {"landingPage", "menu.html"}};
    center->add(reminder);

    ASSERT_TRUE(platform::runMainLoopUntil([&] { return !service.shown.empty(); }, 10s));
    EXPECT_GE(platform::now(), at);
    EXPECT_EQ("Lunch", service.shown.back().summary);
    EXPECT_EQ("Noodles", service.shown.back().body);
    EXPECT_TRUE(center->pendingNotificationRequests().empty());
    ASSERT_EQ(1u, center->deliveredNotifications().size());

    // The click goes to the id that equals the number of notifications shown so far.
    service.click(static_cast<guint32>(service.shown.size()));
    ASSERT_TRUE(platform::runMainLoopUntil([&] { return !delegate->responses.empty(); }, 5s));
    const auto& response = delegate->responses[0];
    EXPECT_EQ(platform::UserNotificationDefaultActionIdentifier, response.actionIdentifier);
    EXPECT_EQ("lunch", response.notification.request.identifier);
    // The userInfo given to the request comes back unchanged in the response.
    EXPECT_EQ("menu.html", *response.notification.request.content.userInfo.at("landingPage").asString());
    // A clicked notification is no longer listed as delivered.
    EXPECT_TRUE(center->deliveredNotifications().empty());
}
