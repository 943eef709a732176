#pragma once

namespace OpenAPI {

// An optional argument of a catalogue operation. Without a value the argument is left
// out of the request; a value marked null is sent as an empty query value.
template <typename T>
class ToluClientOptionalParam
{
public:
    ToluClientOptionalParam()
        : m_Value()
        , m_isNull(false)
        , m_hasValue(false)
    {
    }
    ToluClientOptionalParam(const T &value, bool isNull = false)
        : m_Value(value)
        , m_isNull(isNull)
        , m_hasValue(true)
    {
    }

    bool hasValue() const { return m_hasValue; }
    bool isNull() const { return m_isNull; }
    T value() const { return m_Value; }

    T m_Value;
    bool m_isNull;
    bool m_hasValue;
};

} // namespace OpenAPI
