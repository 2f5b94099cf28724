#pragma once

#include "engine/parameters/ParameterDefinitions.h"

/** The effect's table: the instrument's rows without the "Envelope" group, which only the
    note source reads. */
ParameterDefinitionMap makeEffectParameterTable (const ParameterDefinitionMap& instrumentTable);

/** The effect's table, made from the instrument's once per module, on first use, and never
    changed. Any thread. */
const ParameterDefinitionMap& effectParameterTable();
