// A header of the nested library: it includes only its own.
#pragma once
