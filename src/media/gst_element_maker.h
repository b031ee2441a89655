// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "media/gst_handles.h"

#include <QString>

#include <initializer_list>

namespace orvendel {

// Making and wiring elements. Every maker hands back an owned reference: the
// floating reference a factory gives is sunk here, once, so that adding the
// element to a bin later never steals the caller's reference.

// An element of factory, or null (logged) when the factory is not installed.
GstElementPtr makeElement(const char *factory, const char *name = nullptr);
// A capsfilter holding caps given as text.
GstElementPtr makeCapsFilter(const QString &caps, const char *name = nullptr);

// Adds every element to bin, which takes a reference of its own. false (and
// logged) when one cannot be added; those before it stay in the bin.
bool addToBin(GstBin *bin, std::initializer_list<GstElement *> elements);
// Links each element to the next one. false (and logged with the pair that
// did not link) when a link fails.
bool linkChain(std::initializer_list<GstElement *> elements);

bool elementAvailable(const char *factory);
// Loads the plugins of these factories now, so that making their elements
// later (in the middle of a take) does not wait for the plugins to load.
void preloadElements(std::initializer_list<const char *> factories);

} // namespace orvendel
