#pragma once
// Conversions between the system's own text and bytes and Qt's, so that Qt types stop at the
// widgets: texts travel as UTF-8, bytes as they are. Free functions, safe from any thread.

#include "common/base/CByteArray.h"
#include "common/base/CString.h"

#include <QByteArray>
#include <QString>

QString toQString(const CString& text);
CString toCString(const QString& text);
QByteArray toQByteArray(const CByteArray& bytes);
CByteArray toCByteArray(const QByteArray& bytes);
