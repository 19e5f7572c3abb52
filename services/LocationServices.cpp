/*
 * Serves the page's location requests through the platform's location manager and geocoder.
 * locManager builds the manager once and asks whether location services are enabled; until it
 * answers, withCheckedManager parks work in waitingForManager_. getLocation keeps the latest
 * callback and web view and requests a position. didUpdateLocations stores it and reverse-geocodes
 * it through getAdress, and addressFound or didFailWithError post the JSON text to the main queue
 * for answer. Callbacks given to the manager and geocoder hold the instance weakly and do nothing
 * once it is gone.
 */
#include "services/LocationServices.h"

#include "base/SharedInstances.h"
#include "logger/Logger.h"
#include "platform/Platform.h"
#include "portable/Check.h"
#include "portable/Dispatch.h"

#include <utility>

namespace {

constexpr auto kReplaceBadUTF8 = nlohmann::json::error_handler_t::replace;
constexpr const char* kServicesDisabled = "Location services are not available on this device.";

// {"value":"<text>"} with the text escaped.
std::string valueReply(const std::string& text)
{
    // The replace handler keeps invalid UTF-8 in `text` from throwing.
    return nlohmann::json{{"value", text}}.dump(-1, ' ', false, kReplaceBadUTF8);
}

} // namespace

platform::LocationManager* LocationServices::locManager()
{
    // madeManager_ makes this a single attempt: when the platform offers no manager, later calls
    // return null without retrying.
    if (!std::exchange(madeManager_, true)) {
        const auto& make = platform::current().makeLocationManager;
        locManager_ = make ? make() : nullptr;
        if (locManager_)
            locManager_->locationServicesEnabled([weak = weak_from_this()](bool enabled) {
                const auto self = weak.lock();
                if (!self)
                    return;
                if (enabled) {
                    // Only with services enabled does this object become the delegate, so
                    // otherwise no position or failure ever reaches it.
                    self->locManager_->setDelegate(self);
                    self->locManager_->desiredAccuracy = platform::LocationAccuracy::nearestTenMeters;
                }
                self->servicesEnabled_ = enabled;
                // Set before the waiting work runs, so work it queues through withCheckedManager
                // runs at once instead of being parked again.
                self->managerChecked_ = true;
                for (auto& then : std::exchange(self->waitingForManager_, {}))
                    then(*self->locManager_);
            });
    }
    return locManager_.get();
}

void LocationServices::withCheckedManager(std::function<void(platform::LocationManager&)> then)
{
    auto* manager = locManager();
    // Without a manager `then` is dropped, so the request is never answered.
    if (!manager)
        return;
    if (managerChecked_)
        then(*manager);
    else
        waitingForManager_.push_back(std::move(then));
}

void LocationServices::isAbleToLocate(std::function<void(bool able)> completion)
{
    platform::requireMainThread();
    auto* manager = locManager();
    if (!manager) {
        completion(false);
        return;
    }
    manager->requestWhenInUseAuthorization();
    manager->locationServicesEnabled([weak = weak_from_this(), completion = std::move(completion)](bool enabled) {
        const auto self = weak.lock();
        // True only if services are enabled, the instance still exists and permission is
        // when-in-use at the moment this answer arrives.
        completion(enabled && self && self->locManager_->authorizationStatus() == inUse);
    });
}

void LocationServices::getLocation(const std::string& callback, std::weak_ptr<platform::WebView> webView)
{
    platform::requireMainThread();
    this->callback = callback;
    this->webView = std::move(webView);
    withCheckedManager([weak = weak_from_this()](platform::LocationManager& manager) {
        const auto self = weak.lock();
        if (!self)
            return;
        // Without location services no position will ever come: the page hears the refusal
        // rather than waiting for ever.
        if (!self->servicesEnabled_) {
            self->didFailWithError(manager, kServicesDisabled);
            return;
        }
        manager.requestLocation();
    });
}

std::vector<std::string> LocationServices::formattedAddressLines(const platform::Placemark& placemark)
{
    std::vector<std::string> lines;
    // A fixed order; each field is optional and an absent one is skipped rather than left as an
    // empty line.
    for (const auto* part : {&placemark.thoroughfare, &placemark.subThoroughfare, &placemark.locality,
                             &placemark.subLocality, &placemark.administrativeArea, &placemark.postalCode,
                             &placemark.country})
        if (*part)
            lines.push_back(**part);
    return lines;
}

void LocationServices::getAdress(std::function<void(AddressResult)> completion)
{
    auto* manager = locManager();
    // Each early return leaves `completion` uncalled, so the page hears nothing.
    if (!manager || manager->authorizationStatus() != inUse || !currentLocation)
        return;
    const auto& make = platform::current().makeGeocoder;
    const auto geocoder = make ? make() : nullptr;
    if (!geocoder)
        return;
    geocoder->reverseGeocodeLocation(
        *currentLocation, [completion = std::move(completion)](std::vector<platform::Placemark> placemarks,
                                                               std::optional<std::string> error) {
            if (error) {
                completion(*error);
                return;
            }
            // An answer without an error and without a place still tells the page why.
            if (placemarks.empty()) {
                completion(std::string("No address was found for this position."));
                return;
            }
            nlohmann::json address = {{"FormattedAddressLines", formattedAddressLines(placemarks.front())}};
            LOG_DEBUG("LOCATIONSERVICE address: " + address.dump(-1, ' ', false, kReplaceBadUTF8));
            completion(std::move(address));
        });
}

void LocationServices::didUpdateLocations(platform::LocationManager&, const std::vector<platform::Location>& locations)
{
    if (locations.empty())
        return;
    // The last location in the list is the one used.
    const platform::Location location = locations.back();
    LOG_DEBUG("GPS Location found:" + location.description());
    // Stored first, because getAdress geocodes currentLocation rather than an argument.
    currentLocation = location;
    getAdress([weak = weak_from_this(), location](AddressResult result) {
        if (const auto self = weak.lock())
            self->addressFound(location, std::move(result));
    });
}

void LocationServices::addressFound(const platform::Location& location, AddressResult result) const
{
    if (const auto* error = std::get_if<std::string>(&result)) {
        answer(valueReply(*error));
        return;
    }
    // A geocoder answer that is not a non-empty object gets no reply.
    auto address = std::get<nlohmann::json>(std::move(result));
    if (!address.is_object() || address.empty())
        return;
    address["GPSStamp"] = location.description();
    std::string text;
    try {
        // Strict: a part that is no UTF-8 is a failure to write the JSON, reported as such.
        text = address.dump();
    } catch (const nlohmann::json::exception& error) {
        LOG_ERROR(std::string("Error during JSONSerialization ") + error.what());
        text = valueReply(std::string("Error fetching location data: ") + error.what());
    }
    // Posted to the main queue with a strong reference, so the instance lives until the reply is
    // sent.
    platform::mainQueue().async([self = shared_from_this(), text] { self->answer(text); });
}

void LocationServices::didFailWithError(platform::LocationManager&, const std::string& localizedDescription)
{
    LOG_ERROR("Failed to find user's location: " + localizedDescription);
    platform::mainQueue().async([self = shared_from_this(), text = valueReply("GPS ERROR-86: " + localizedDescription)] {
        self->answer(text);
    });
}

void LocationServices::answer(const std::string& text) const
{
    // The callback and web view are those of the latest request when the reply is sent, not of the
    // one that caused it.
    PageReply(webView, callback).send(text);
}

LocationServices& sharedLocationServices()
{
    return SharedInstances::get<LocationServices>();
}
