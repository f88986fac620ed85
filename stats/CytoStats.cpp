#include "stats/CytoStats.h"

#include "common/haldenfiles/run_parameters.h"

#include <cmath>

namespace CytoStats {

double CellArea2DiameterMicrons(double area, const lumora::SpatialRunParameters& runParameters) {
    constexpr double PI = 3.141592653589793;
    return (2.0 * runParameters.umPerPixel) * std::sqrt(area / PI);
}

} // namespace CytoStats
