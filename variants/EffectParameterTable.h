#pragma once

#include "engine/parameters/ParameterDefinitions.h"

/** The effect's table: the instrument's rows without the "Envelope" group, which only the
    note source reads. */
ParameterDefinitionMap makeEffectParameterTable (const ParameterDefinitionMap& instrumentTable);
