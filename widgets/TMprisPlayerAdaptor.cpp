/*
 * Answers the Player interface's property reads straight from the service's current state and
 * turns each method call into the matching action, queued through Later so that the bus reply goes
 * out first. Nothing is cached here: every read goes back to the service.
 */
#include "widgets/TMprisPlayerAdaptor.h"

#include "widgets/TMprisService.h"

#include <algorithm>
#include <cmath>

TMprisPlayerAdaptor::TMprisPlayerAdaptor(TMprisService* service)
    : QDBusAbstractAdaptor(service), service(service) {}

QString TMprisPlayerAdaptor::PlaybackStatus() const {
    return service->State().PlaybackStatus();
}

QVariantMap TMprisPlayerAdaptor::Metadata() const {
    return service->Metadata();
}

double TMprisPlayerAdaptor::Volume() const {
    return service->State().Volume;
}

void TMprisPlayerAdaptor::SetVolume(double volume) {
    // A NaN or infinite volume, or no SetVolume handler, is dropped without any call.
    if (!std::isfinite(volume) || !service->Actions.SetVolume)
        return;
    // Keeps the state's 0 to 2.0 range: 3.5 becomes 2.0, -0.1 becomes 0.0.
    const double clamped = std::clamp(volume, 0.0, 2.0);
    // Later takes a function without arguments, so the clamped value is captured.
    service->Later([this, clamped] { service->Actions.SetVolume(clamped); });
}

bool TMprisPlayerAdaptor::CanGoNext() const {
    return service->State().CanGoNext;
}

bool TMprisPlayerAdaptor::CanGoPrevious() const {
    return service->State().CanGoPrevious;
}

bool TMprisPlayerAdaptor::CanPlay() const {
    return service->State().CanPlay;
}

bool TMprisPlayerAdaptor::CanPause() const {
    // Follows Playing, so pausing is offered whenever something plays, interrupted or not.
    return service->State().Playing;
}

void TMprisPlayerAdaptor::Next() {
    // An empty action is passed on as it is, and Later drops it.
    service->Later(service->Actions.Next);
}

void TMprisPlayerAdaptor::Previous() {
    service->Later(service->Actions.Previous);
}

void TMprisPlayerAdaptor::Pause() {
    service->Later(service->Actions.Stop);
}

void TMprisPlayerAdaptor::PlayPause() {
    // The choice is made from the state when the call comes, not when the action runs.
    service->Later(service->State().Playing ? service->Actions.Stop : service->Actions.Play);
}

void TMprisPlayerAdaptor::Stop() {
    service->Later(service->Actions.Stop);
}

void TMprisPlayerAdaptor::Play() {
    service->Later(service->Actions.Play);
}
