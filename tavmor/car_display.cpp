// The car's head-up speedometer: the gear and the speed in km/h, drawn at
// the screen positions of the display model's "gear" and "speed"
// attachments, for the driving client only. The control lives in the map's
// GUI manager from the car's initialisation to its release.
#include "vehicle_car.h"

#include "GUI2Manager.h"
#include "IModel.h"
#include "NetworkVar.h"

#include <cmath>
#include <cwchar>

CVehicleCar::LicznikText::LicznikText(CGUI2Manager* manager, CVehicleCar* car)
    : CGUI2Control(manager), m_pCar(car)
{
    // The whole screen: the texts go where the display model's attachments are.
    if (manager)
        setRect(GUI2Rect(xVec2(0, 0), manager->getDimmensions()));
    setAlign(GUI2_ALIGN_STRETCH_WIDTH | GUI2_ALIGN_STRETCH_HEIGHT);
}

CVehicleCar::LicznikText::~LicznikText() = default;

void CVehicleCar::LicznikText::paint(const GUI2Quad& clip, CGUI2Canvas& target, const xVec2& offset)
{
    (void)clip;
    (void)offset;
    if (!m_pCar)
        return;
    if (m_pCar->m_pDriverVar)
        m_pCar->m_pDriverVar->Get();
    IModel* model = m_pCar->m_pDisplayModel;
    CGUI2Font* font = m_pCar->m_DisplayText.getFont();
    if (!m_pCar->m_bDriver || !model || !font)
        return;
    const GUI2Quad everywhere(0, 0, 3000, 3000);
    const float halfStep = static_cast<float>(m_pCar->m_DisplayText.getFontVerticalStep()) / 2;
    int x = 0, y = 0;
    if (model->GetScreenPositionInView(model->GetAttachment("gear"), &x, &y))
    {
        const int g = m_pCar->m_nDisplayedGear;
        const wchar_t text[2] = {g == 0 ? L'N' : (g < 0 ? L'R' : static_cast<wchar_t>(L'0' + g)), 0};
        DirectDraw(target, font, everywhere,
                   xVec2(static_cast<float>(x) - 15, static_cast<float>(y) - halfStep), text);
    }
    if (model->GetScreenPositionInView(model->GetAttachment("speed"), &x, &y))
    {
        wchar_t text[16];
        std::swprintf(text, 16, L"%0.3d", static_cast<int>(std::fabs(m_pCar->m_fSpeed) * 3.6f));
        DirectDraw(target, font, everywhere,
                   xVec2(static_cast<float>(x) - 25, static_cast<float>(y) - halfStep), text);
    }
}
