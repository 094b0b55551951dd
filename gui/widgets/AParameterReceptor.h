// What every parameter-bound widget and panel implements to show a parameter's value.
#pragma once

namespace obel {

// A receptor only stores the value and marks itself for redraw; it never draws from here.
class AParameterReceptor {
public:
    virtual ~AParameterReceptor() = default;
    virtual void parameterChanged(int id, float value) = 0;
};

}  // namespace obel
