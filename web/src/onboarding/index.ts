// onboarding: what the rest of the page uses.
export { OnboardingDialog } from './OnboardingDialog'
export { shouldShowOnboarding } from './flow'
export { onboardingStore } from './onboardingStore'
