#include "app/CustomLook.h"

CustomLook::CustomLook (int theme)
    : themeNumber (theme)
{
}
