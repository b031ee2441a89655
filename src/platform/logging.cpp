#include "platform/logging.h"

Q_LOGGING_CATEGORY(lcApp, "orvendel.app")
Q_LOGGING_CATEGORY(lcStudio, "orvendel.studio")
Q_LOGGING_CATEGORY(lcDiscovery, "orvendel.discovery")
Q_LOGGING_CATEGORY(lcCapture, "orvendel.capture")
Q_LOGGING_CATEGORY(lcMeter, "orvendel.meter")
Q_LOGGING_CATEGORY(lcLogo, "orvendel.logo")
Q_LOGGING_CATEGORY(lcScene, "orvendel.scene")
