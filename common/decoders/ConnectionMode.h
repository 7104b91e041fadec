#pragma once
// How a driver that can use either transport reaches its decoder.

enum class ConnectionMode : int
{
    Serial = 1,
    Network = 2
};
