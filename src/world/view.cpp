// The viewpoint record and the angle tables, built once at start-up.
#include "world/view.h"

#include <cmath>

ViewStateRecord ViewState;
float CosTable[360];
float SinTable[360];

void BuildTrigTables()
{
    for (int i = 0; i < 360; i++) {
        // The angle itself is rounded first, which is why cos 90 is -4.37e-8 and not 0.
        float r = static_cast<float>(static_cast<double>(i) * 3.14159265359 / 180.0);
        CosTable[i] = static_cast<float>(std::cos(static_cast<double>(r)));
        SinTable[i] = static_cast<float>(std::sin(static_cast<double>(r)));
    }
}
