/*
 * Derives the effect's parameter table by copying the instrument's and erasing one group.
 */
#include "variants/EffectParameterTable.h"

ParameterDefinitionMap makeEffectParameterTable (const ParameterDefinitionMap& instrumentTable)
{
    auto table = instrumentTable;
    table.erase ("Envelope");
    return table;
}

const ParameterDefinitionMap& effectParameterTable()
{
    // Built on the first call only.
    static const ParameterDefinitionMap effect = makeEffectParameterTable (instrumentParameterTable());
    return effect;
}
