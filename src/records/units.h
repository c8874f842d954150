// The units and words the node's values are shown in, in one place for every
// reader: the window's panels, the recording's CSV export and
// `nodeward-cli watch`. What each place then does with the number (how many
// decimals, a sign on zero) is its own.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "src/records/types.h"

// Static pressure in kPa from the node's pascals, divided in single precision
// as the node's value is a float.
float pressure_kpa(float pascals);

// The uplink RSSIs travel as the magnitude of a negative dBm value.
int rssi_dbm(uint8_t magnitude);
// As the window writes one: the minus sign always, "-0" for a magnitude of 0.
std::string rssi_dbm_text(uint8_t magnitude);

// "Pass", "Calibration problem", "Not connected".
std::string_view sensor_status_text(SensorStatus status);
