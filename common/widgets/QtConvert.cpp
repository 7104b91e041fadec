#include "common/widgets/QtConvert.h"

QString toQString(const CString& text)
{
    const CByteArray utf8 = text.toByteArray(0);
    return QString::fromUtf8(reinterpret_cast<const char*>(utf8.data), static_cast<int>(utf8.count));
}

CString toCString(const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    return CString(CByteArray(utf8.constData(), static_cast<unsigned>(utf8.size())));
}

QByteArray toQByteArray(const CByteArray& bytes)
{
    return QByteArray(reinterpret_cast<const char*>(bytes.data), static_cast<int>(bytes.count));
}

CByteArray toCByteArray(const QByteArray& bytes)
{
    return CByteArray(bytes.constData(), static_cast<unsigned>(bytes.size()));
}
