// The file form of the engine state: 800 bytes, little-endian, at fixed
// offsets. Buffers are marked present by a non-zero 32-bit word; hooks and
// labels are written as zero and never taken from a file.
#pragma once

#include <cstdint>

#include "guidance/engine/nav_types.h"

void EncodeNavState(const NavState& state, const NavBuffers& buffers, std::uint8_t (&out)[kNavStateFileSize]);
void DecodeNavState(const std::uint8_t (&in)[kNavStateFileSize], NavState& state, NavBufferMarks& marks);

// Little-endian helpers shared by the engine's binary files.
void PutLe32(std::uint8_t* p, std::uint32_t v);
std::uint32_t GetLe32(const std::uint8_t* p);
void PutLeDouble(std::uint8_t* p, double v);
double GetLeDouble(const std::uint8_t* p);
