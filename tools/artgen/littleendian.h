/*
 * Appends 16- or 32-bit values low byte first; putLe16 drops any bits above 16.
 */
#pragma once

#include <QByteArray>

inline void putLe16(QByteArray &out, quint32 v)
{
    out.append(char(v & 0xff));
    out.append(char((v >> 8) & 0xff));
}

inline void putLe32(QByteArray &out, quint32 v)
{
    putLe16(out, v & 0xffff);
    putLe16(out, v >> 16);
}
