#include "variants/EffectParameterTable.h"

ParameterDefinitionMap makeEffectParameterTable (const ParameterDefinitionMap& instrumentTable)
{
    auto table = instrumentTable;
    table.erase ("Envelope");
    return table;
}
