#pragma once
// The map behind the settings store, for the store's own files (plain keys, secrets, tests that
// need to see a value exactly as it is kept). GUI thread only.

#include <QHash>
#include <QString>
#include <QVariant>

QHash<QString, QVariant>& settingsStore();
