/*
 * Stateless conversions, each from its argument alone; the status switch has no default, so a
 * value outside its three cases falls through to read as not connected.
 */
#include "src/records/units.h"

float pressure_kpa(float pascals) { return pascals / 1000.0f; }

int rssi_dbm(uint8_t magnitude) { return -static_cast<int>(magnitude); }

std::string rssi_dbm_text(uint8_t magnitude) { return "-" + std::to_string(magnitude); }

std::string_view sensor_status_text(SensorStatus status) {
    switch (status) {
        case SensorStatus::Pass: return "Pass";
        case SensorStatus::CalibrationProblem: return "Calibration problem";
        case SensorStatus::NotConnected: return "Not connected";
    }
    return "Not connected";
}
