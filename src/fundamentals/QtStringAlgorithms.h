#pragma once

#include "fundamentals/StringAlgorithms.h"

#include <QString>
#include <QStringList>

#include <concepts>
#include <string>
#include <string_view>

// The text operations that meet Qt: conversion to QString and case mapping of QString.
namespace tolvan::fundamentals::string_algorithms {

// UTF-8 standard strings and views decode as QString::fromUtf8, wide strings as UTF-32.
template <typename T>
requires std::same_as<T, std::string> || std::same_as<T, std::string_view> || std::same_as<T, std::wstring>
    QString toQString(const T& text);
template <>
QString toQString<std::string>(const std::string& text);
template <>
QString toQString<std::string_view>(const std::string_view& text);
template <>
QString toQString<std::wstring>(const std::wstring& text);

// Case mapping by the locale the process started with.
QString toLower(const QString& text);
QString toUpper(const QString& text);

// Undoes UTF-8 text that was decoded with the local 8-bit encoding: encodes it back in that
// encoding and decodes the bytes as UTF-8. Applied unconditionally.
void fixDoubleEncoding(QString& text);
void fixDoubleEncoding(QStringList& texts);

}  // namespace tolvan::fundamentals::string_algorithms
