/*
 * Answers the root MPRIS interface: the identity and desktop entry come from the service's fields,
 * and Raise and Quit are queued through Later, so the reply goes first.
 */
#include "widgets/TMprisRootAdaptor.h"

#include "widgets/TMprisService.h"

TMprisRootAdaptor::TMprisRootAdaptor(TMprisService* service)
    : QDBusAbstractAdaptor(service), service(service) {}

QString TMprisRootAdaptor::Identity() const {
    return service->Identity;
}

QString TMprisRootAdaptor::DesktopEntry() const {
    return service->DesktopEntry;
}

void TMprisRootAdaptor::Raise() {
    service->Later(service->Actions.Raise);
}

void TMprisRootAdaptor::Quit() {
    service->Later(service->Actions.Quit);
}
